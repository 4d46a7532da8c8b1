#include "app/logging.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>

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
}  // namespace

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

bool init(crash::Client* reporter) {
    try {
        const char* no_color = std::getenv("NO_COLOR");
        bool colour = !(no_color && *no_color);
        auto out = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colour ? spdlog::color_mode::always
                                                                                : spdlog::color_mode::never);
        std::vector<spdlog::sink_ptr> sinks{out};
        if (reporter && reporter->active()) sinks.push_back(std::make_shared<CrashBridge>(reporter));
        auto logger = std::make_shared<spdlog::logger>("app_lib", sinks.begin(), sinks.end());
        logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v", spdlog::pattern_time_type::utc);

        Filter filter{static_cast<int>(spdlog::level::info), {}};
        if (const char* env = std::getenv("SPDLOG_LEVEL"))
            if (auto parsed = parse_filter(env)) filter = *parsed;
        auto level = static_cast<spdlog::level::level_enum>(filter.default_level);
        for (auto& [name, l] : filter.per_logger)
            if (name == "app_lib") level = static_cast<spdlog::level::level_enum>(l);
        logger->set_level(level);
        logger->flush_on(spdlog::level::info);
        spdlog::set_default_logger(logger);
        return true;
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
}

}  // namespace moriv::logging
