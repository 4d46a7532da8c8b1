#pragma once
// Child processes with captured output: an argument list (never a shell), the child in its own
// process group, every descriptor close-on-exec, always reaped.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace moriv::platform {

struct ProcessSpec {
    std::vector<std::string> argv;                         // argv[0] looked up on PATH (the child's, when env sets one) when it has no '/'
    std::optional<std::filesystem::path> cwd;
    std::vector<std::pair<std::string, std::string>> env;  // variables added/overridden on top of ours
    std::optional<std::string> stdin_data;                 // stdin is /dev/null when absent
    std::chrono::milliseconds timeout{0};                  // 0 = none; on expiry the whole process group is killed
    std::size_t max_output = 0;                            // 0 = none; past it on either stream, the group is killed
};

struct ProcessOutput {
    int status;      // exit code, or 128+signal
    bool timed_out;
    std::string out;  // with max_output: at most that many bytes each
    std::string err;
    bool too_large = false;  // a stream went past max_output; the child was killed
};

// Fails only when the program cannot be started (not found on PATH, or the exec/chdir errno the
// child reports back through its error pipe).
std::expected<ProcessOutput, std::error_code> run_process(const ProcessSpec& launch_args);

// PATH lookup, executable regular files only. A name with a '/' is not looked up.
std::optional<std::filesystem::path> find_on_path(std::string_view program);

}  // namespace moriv::platform
