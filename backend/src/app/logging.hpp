#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/crash_reporter.hpp"

namespace moriv::logging {

struct Filter {
    int default_level;  // spdlog::level::level_enum
    std::vector<std::pair<std::string, int>> per_logger;
};

// Parses the SPDLOG_LEVEL directive syntax ("info", "debug,app_lib=trace"); none when any
// directive does not parse, so the caller can fall back to "info".
std::optional<Filter> parse_filter(const std::string& text);

// Where the log is also written, and how much of it is kept: the current file and, once it
// reaches `max_bytes`, up to `files - 1` older ones beside it (moriv.1.log is the newest of them).
struct LogFile {
    std::filesystem::path folder;
    std::size_t max_bytes = 2 * 1024 * 1024;
    std::size_t files = 3;
    std::filesystem::path current() const { return folder / "moriv.log"; }
};

// The log file under the user's state folder ($XDG_STATE_HOME/moriv, else ~/.local/state/moriv);
// none when no home is known.
std::optional<LogFile> default_log_file();

// Installs the process-wide logger "app_lib" writing to standard output and to `file` (when given
// and its folder can be made; a log that cannot be written there still goes to standard output),
// with the filter from SPDLOG_LEVEL (default "info"), colours unless NO_COLOR is non-empty, and a
// bridge to the crash reporter. Returns false when it cannot be installed.
bool init(crash::Client* reporter, const std::optional<LogFile>& file = default_log_file());

// The last lines of the log file init installed: at most `max_bytes` and `max_lines` of them,
// whole lines only, older files' ends first when the current one is short. Empty when there is no
// file. For a bug report; the log holds no secret.
inline constexpr std::size_t kTailBytes = 64 * 1024;
inline constexpr std::size_t kTailLines = 200;
std::string log_tail(std::size_t max_bytes = kTailBytes, std::size_t max_lines = kTailLines);

}  // namespace moriv::logging
