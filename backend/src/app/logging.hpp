#pragma once
#include <optional>
#include <string>

#include "app/crash_reporter.hpp"

namespace moriv::logging {

struct Filter {
    int default_level;  // spdlog::level::level_enum
    std::vector<std::pair<std::string, int>> per_logger;
};

// Parses the SPDLOG_LEVEL directive syntax ("info", "debug,app_lib=trace"); none when any
// directive does not parse, so the caller can fall back to "info".
std::optional<Filter> parse_filter(const std::string& text);

// Installs the process-wide logger "app_lib" writing to standard output, with the filter from
// SPDLOG_LEVEL (default "info"), colours unless NO_COLOR is non-empty, and a bridge to the
// crash reporter. Returns false when it cannot be installed.
bool init(crash::Client* reporter);

}  // namespace moriv::logging
