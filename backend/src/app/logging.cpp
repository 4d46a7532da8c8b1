/*
 * Sets up the process logger and reads back the end of its file. init() puts standard output, a
 * rotating file and the crash reporter behind one logger and takes its level from SPDLOG_LEVEL
 * through parse_filter(). It notes the opened file in active_file under file_mutex; log_tail()
 * copies that under the same lock and then reads the files without it. Until init() has succeeded
 * with a file, log_tail() returns an empty string.
 */
#include "app/logging.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/user_dirs.hpp"
#include "platform/utf8.hpp"

namespace moriv::logging {

namespace {
std::optional<int> level_of(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, spdlog::level::level_enum> names[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},       {"info", spdlog::level::info},
        {"warn", spdlog::level::warn},   {"warning", spdlog::level::warn},      {"error", spdlog::level::err},
        {"err", spdlog::level::err},     {"critical", spdlog::level::critical}, {"off", spdlog::level::off}};
    for (auto& [n, l] : names)
        if (s == n) return static_cast<int>(l);
    return std::nullopt;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Passes log messages on to the crash client, which it does not own and which must outlive it.
// base_sink holds its mutex during sink_it_, so the client's methods must not log through this
// logger: the same thread would lock that mutex twice.
class CrashBridge : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CrashBridge(crash::Client* c) : client_(c) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string text(msg.payload.data(), msg.payload.size());
        std::string logger(msg.logger_name.data(), msg.logger_name.size());
        if (msg.level >= spdlog::level::err) client_->capture_error(text, logger);
        else if (msg.level >= spdlog::level::info)
            client_->add_breadcrumb(msg.level == spdlog::level::warn ? "warning" : "info", text, logger);
    }
    void flush_() override {}

private:
    crash::Client* client_;
};

// The file init writes to, for log_tail.
std::mutex file_mutex;
std::optional<LogFile> active_file;

// The rotating sink of `file`, or none when its folder cannot be made or the file opened. The
// folder is the user's own: the log names their projects' paths.
spdlog::sink_ptr file_sink(const LogFile& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(file.folder, ec);
    if (ec || !fs::is_directory(file.folder, ec)) return nullptr;
    fs::permissions(file.folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    try {
        // spdlog counts only the older files, hence the minus one: files = 3 keeps the current
        // file and two more. Values of 0 and 1 are raised to 2, and log_tail() must use the same
        // bound to look at the same files.
        return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.current().string(),
                                                                      std::max<std::size_t>(file.max_bytes, 1),
                                                                      std::max<std::size_t>(file.files, 2) - 1);
    } catch (const spdlog::spdlog_ex&) {
        return nullptr;
    }
}

// The last `count` bytes of the file (all of it when shorter), and whether that is all of it.
std::pair<std::string, bool> file_end(const std::filesystem::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened counts as read whole, so log_tail() goes on to the next one.
    if (!in) return {{}, true};
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    std::size_t take = std::min(size, count);
    in.seekg(static_cast<std::streamoff>(size - take));
    std::string out(take, '\0');
    in.read(out.data(), static_cast<std::streamsize>(take));
    // The file may shrink between the size check and the read, so only the bytes received are
    // kept.
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return {out, take == size};
}
}  // namespace

std::optional<LogFile> default_log_file() {
    auto state = platform::state_dir();
    if (!state) return std::nullopt;
    return LogFile{*state / "moriv"};
}

std::string log_tail(std::size_t max_bytes, std::size_t max_lines) {
    std::optional<LogFile> file;
    {
        std::lock_guard lock(file_mutex);
        file = active_file;
    }
    if (!file || max_bytes == 0 || max_lines == 0) return {};
    // Newest first: moriv.log, then moriv.1.log, moriv.2.log...
    std::string text;
    bool whole = true;
    for (std::size_t i = 0; i < std::max<std::size_t>(file->files, 2) && text.size() < max_bytes; ++i) {
        auto path = i == 0 ? file->current() : file->folder / ("moriv." + std::to_string(i) + ".log");
        // An older file gets only the bytes left: with 64 KiB asked and 10 KiB in the current
        // file, at most 54 KiB comes from moriv.1.log, placed in front.
        auto [end, all] = file_end(path, max_bytes - text.size());
        text.insert(0, end);
        whole = all;
        if (!all) break;
    }
    // Whole lines only: a line cut at the front goes.
    if (!whole) {
        auto nl = text.find('\n');
        text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
    }
    // The last `max_lines` lines; the final line break ends the last one.
    std::size_t pos = text.size();
    if (pos > 0 && text[pos - 1] == '\n') --pos;
    // Steps back one line break per round. For the lines a, b, c and max_lines 2, the first round
    // finds the break before c, the second the one before b, and everything up to that one is
    // erased. Fewer lines than asked leave the text as it is.
    for (std::size_t n = 0; n < max_lines && pos > 0; ++n) {
        auto nl = text.rfind('\n', pos - 1);
        if (nl == std::string::npos) break;
        if (n + 1 == max_lines) text.erase(0, nl + 1);
        pos = nl;
    }
    return platform::decode_utf8_lossy(text);
}

// Reads comma-separated parts: "debug, app_lib=trace" sets default_level to debug and adds one
// per_logger pair. Empty parts are skipped, a later bare level replaces an earlier one, and text
// with no directive at all gives none.
std::optional<Filter> parse_filter(const std::string& text) {
    Filter f{static_cast<int>(spdlog::level::info), {}};
    bool any = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string part = trim(text.substr(start, end - start));
        start = end + 1;
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string::npos) {
            auto l = level_of(part);
            if (!l) return std::nullopt;
            f.default_level = *l;
        } else {
            std::string name = trim(part.substr(0, eq));
            auto l = level_of(trim(part.substr(eq + 1)));
            if (name.empty() || !l) return std::nullopt;
            f.per_logger.emplace_back(name, *l);
        }
        any = true;
    }
    if (!any) return std::nullopt;
    return f;
}

bool init(crash::Client* reporter, const std::optional<LogFile>& file) {
    try {
        const char* no_color = std::getenv("NO_COLOR");
        bool colour = !(no_color && *no_color);
        auto out = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colour ? spdlog::color_mode::always
                                                                                : spdlog::color_mode::never);
        std::vector<spdlog::sink_ptr> sinks{out};
        std::optional<LogFile> written;
        if (file)
            if (auto sink = file_sink(*file)) {
                sinks.push_back(sink);
                written = file;
            }
        if (reporter && reporter->active()) sinks.push_back(std::make_shared<CrashBridge>(reporter));
        auto logger = std::make_shared<spdlog::logger>("app_lib", sinks.begin(), sinks.end());
        // The Z in the pattern holds only because the time is taken as UTC.
        logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v", spdlog::pattern_time_type::utc);

        Filter filter{static_cast<int>(spdlog::level::info), {}};
        if (const char* env = std::getenv("SPDLOG_LEVEL"))
            if (auto parsed = parse_filter(env)) filter = *parsed;
        auto level = static_cast<spdlog::level::level_enum>(filter.default_level);
        // A directive for app_lib beats the bare level, so "debug,app_lib=trace" gives trace.
        for (auto& [name, l] : filter.per_logger)
            if (name == "app_lib") level = static_cast<spdlog::level::level_enum>(l);
        logger->set_level(level);
        // Lines from info up are flushed at once, so log_tail() can read them back from the file.
        logger->flush_on(spdlog::level::info);
        spdlog::set_default_logger(logger);
        std::lock_guard lock(file_mutex);
        // Set last, so an exception above leaves the earlier value in place.
        active_file = written;
        return true;
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
}

}  // namespace moriv::logging
