/*
 * Performs one blocking HTTPS GET with libcurl and returns the status and the whole body in
 * memory. http_get keeps a Transfer on its stack and passes its address to curl, which calls
 * on_data for each piece while curl_easy_perform runs. on_data enforces the size cap, collects the
 * body and drives the progress callbacks, all on the caller's thread.
 */
#include "updater/http.hpp"

#include <curl/curl.h>

#include <memory>

namespace moriv::updater {

namespace {

struct Transfer {
    CURL* curl;
    const HttpLimits& limits;
    const HttpCallbacks& callbacks;
    std::string body;
    bool started = false;
    bool too_large = false;

    // Runs the callback at most once. Curl reports a length of -1 when the server announced none,
    // which becomes nullopt.
    void start() {
        if (started) return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (callbacks.started) callbacks.started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    // Checked before appending, so the body never grows past the cap: with a cap of 10 and 8 bytes
    // held, 2 more are taken but 3 are refused. Returning less than len makes curl abort the
    // transfer.
    if (t->limits.max_body && t->body.size() + len > t->limits.max_body) {
        t->too_large = true;
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->body.append(data, len);
    // Only a successful answer is the file; an error page is no progress.
    if (status >= 200 && status < 300) {
        t->start();
        if (t->callbacks.chunk) t->callbacks.chunk(len);
    }
    return len;
}

void global_init() {
    // A static local is initialised once, even when two worker threads make their first request
    // together.
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

}  // namespace

std::expected<HttpResponse, std::string> http_get(const std::string& url, const std::vector<std::string>& headers,
                                                  const HttpLimits& limits, const HttpCallbacks& callbacks) {
    global_init();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected("could not start an HTTP request");
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    // Curl keeps only a pointer to the header list, so the list must live until the transfer is
    // over.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(list, curl_slist_free_all);

    Transfer t{curl.get(), limits, callbacks, {}};
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (limits.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, limits.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    // Keeps curl from using signals for its timeouts, which would be unsound in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    // "Less than one byte a second for this long" is a stalled transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Curl counts whole seconds here and takes zero as no limit. A stall timeout of 500 ms divides
    // to 0, so it is raised to 1; 30000 ms gives 30.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<long long>(1, limits.stall_timeout.count() / 1000)));
    if (limits.total_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    // Refuses a body whose announced length is too large; on_data covers answers that announce
    // none.
    if (limits.max_body) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(c);
    // Tested before the general error, because the abort from on_data would otherwise be reported
    // as a write failure.
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected("the answer is larger than the " + std::to_string(limits.max_body) + " bytes allowed");
    if (rc != CURLE_OK) return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(rc)));
    HttpResponse r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // An empty successful body never reaches on_data, so the start is reported here; after a
    // normal body this does nothing.
    if (r.status >= 200 && r.status < 300) t.start();
    r.body = std::move(t.body);
    return r;
}

}  // namespace moriv::updater
