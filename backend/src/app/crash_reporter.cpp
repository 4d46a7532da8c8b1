/*
 * Turns error messages into JSON envelopes and posts them over HTTP from one background thread.
 * capture_error() builds the text on the caller's thread and queues it in outbox_; sender() takes
 * the bodies out in order and transfers them without holding the lock. mutex_ guards outbox_,
 * breadcrumbs_, stopping_ and busy_, while dsn_ and options_ are fixed before the thread starts
 * and only read later. Without a DSN that parses, no thread starts and nothing is queued.
 */
#include "app/crash_reporter.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <ctime>

#include "platform/random.hpp"
#include "version.hpp"

namespace moriv::crash {

namespace {
Client* g_client = nullptr;

std::string event_id() { return platform::random_hex(16).value_or(std::string(32, '0')); }

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Returning the full size tells libcurl the response was taken; a smaller number would abort the
// transfer, and with no callback libcurl would write the response to standard output.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }
}  // namespace

Client* global() { return g_client; }
void set_global(Client* c) { g_client = c; }

// After the scheme, k:x@h/a/7 gives public_key k, host h, path /a and project_id 7; with no
// folder, as in k@h/7, path is empty.
std::optional<Dsn> Dsn::parse(const std::string& text) {
    // {scheme}://{public_key}@{host}{/path}/{project_id}
    auto scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return std::nullopt;
    Dsn d;
    d.scheme = text.substr(0, scheme_end);
    if (d.scheme != "http" && d.scheme != "https") return std::nullopt;
    std::string rest = text.substr(scheme_end + 3);
    auto at = rest.find('@');
    if (at == std::string::npos || at == 0) return std::nullopt;
    d.public_key = rest.substr(0, at);
    if (auto colon = d.public_key.find(':'); colon != std::string::npos) d.public_key.erase(colon);
    rest = rest.substr(at + 1);
    auto slash = rest.find('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    d.host = rest.substr(0, slash);
    std::string path = rest.substr(slash);
    auto last = path.rfind('/');
    d.project_id = path.substr(last + 1);
    d.path = path.substr(0, last);
    if (d.project_id.empty()) return std::nullopt;
    return d;
}

std::string Dsn::envelope_url() const { return scheme + "://" + host + path + "/api/" + project_id + "/envelope/"; }

Client::Client(Options options) : options_(std::move(options)) {
    if (options_.dsn && !options_.dsn->empty()) dsn_ = Dsn::parse(*options_.dsn);
    if (dsn_) thread_ = platform::Thread("moriv-crash", [this] { sender(); });
}

// A zero wait drops reports still queued, so call close() with a timeout first when they matter.
Client::~Client() { close(std::chrono::milliseconds(0)); }

// Takes mutex_ to copy the breadcrumbs, so it must not be called with that lock held.
Json Client::build_event(const std::string& level, const std::string& message, const std::string& logger) {
    Json crumbs = Json::array();
    {
        std::lock_guard<std::mutex> l(mutex_);
        for (const auto& b : breadcrumbs_) crumbs.push_back(b);
    }
    return Json{{"event_id", event_id()},
                {"timestamp", now_seconds()},
                {"platform", "native"},
                {"level", level},
                {"logger", logger},
                {"release", options_.release},
                {"environment", options_.environment},
                {"exception", {{"values", Json::array({Json{{"type", logger}, {"value", message}}})}}},
                {"breadcrumbs", {{"values", crumbs}}}};
}

void Client::capture_error(const std::string& message, const std::string& logger) {
    if (!dsn_) return;
    Json event = build_event("error", message, logger);
    Json header{{"event_id", event["event_id"]}, {"dsn", *options_.dsn}};
    // Three lines: envelope header, item header, event. JSON escapes line breaks inside strings,
    // so the event stays on one line, and the replace handler keeps invalid UTF-8 in a message
    // from throwing.
    std::string body = header.dump() + "\n" + Json{{"type", "event"}}.dump() + "\n" +
                       event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (stopping_) return;
        outbox_.push_back(std::move(body));
    }
    wake_.notify_one();
}

void Client::add_breadcrumb(const std::string& level, const std::string& message, const std::string& logger) {
    if (!dsn_) return;
    std::lock_guard<std::mutex> l(mutex_);
    breadcrumbs_.push_back(
        Json{{"timestamp", now_seconds()}, {"level", level}, {"category", logger}, {"message", message}});
    if (breadcrumbs_.size() > 100) breadcrumbs_.pop_front();
}

void Client::sender() {
    CURL* curl = curl_easy_init();
    std::string url = dsn_->envelope_url();
    std::string auth = fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_client=moriv/{}, sentry_key={}",
                                   kBackendVersion, dsn_->public_key);
    for (;;) {
        std::string body;
        {
            std::unique_lock<std::mutex> l(mutex_);
            busy_ = false;
            drained_.notify_all();
            wake_.wait(l, [&] { return stopping_ || !outbox_.empty(); });
            if (outbox_.empty()) break;
            body = std::move(outbox_.front());
            outbox_.pop_front();
            // Set in the same lock hold as the pop, so close() cannot take an empty outbox_ for
            // finished work while this body is still being sent.
            busy_ = true;
        }
        if (!curl) continue;
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
        headers = curl_slist_append(headers, auth.c_str());
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps this pointer without copying, so body must live until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_perform(curl);  // a lost report is not worth more than a try
        curl_slist_free_all(headers);
    }
    if (curl) curl_easy_cleanup(curl);
}

void Client::close(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return;
    {
        std::unique_lock<std::mutex> l(mutex_);
        drained_.wait_for(l, timeout, [&] { return outbox_.empty() && !busy_; });
        stopping_ = true;
        // Clearing what is left makes sender() leave its loop at its next check. The join still
        // waits for a transfer under way, so a 2 s timeout can become about 7 s with the 5 s
        // transfer limit.
        outbox_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace moriv::crash
