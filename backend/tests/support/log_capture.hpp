/*
 * Swaps a ring-buffer logger in as spdlog's process-wide default and puts the previous one back on
 * destruction, so nested captures must end in reverse order. The queries read the buffer afresh at
 * each call.
 */
#pragma once
// Collects the log lines written through the default logger while it lives.
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace moriv::test {

class LogCapture {
public:
    // Only the latest 256 messages are kept; older ones drop out, so counts cover that window.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
        previous_ = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        // Debug and trace messages are not captured.
        logger->set_level(spdlog::level::info);
        sink_->set_pattern("%v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        auto out = sink_->last_formatted();
        // The sink's formatter ends each message with a line break, which would spoil exact
        // comparisons.
        for (auto& l : out)
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        return out;
    }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    std::size_t count_containing(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
    bool has(const std::string& text) const { return count_containing(text) > 0; }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace moriv::test
