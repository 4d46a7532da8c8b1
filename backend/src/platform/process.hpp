#pragma once
// Child processes with captured output: an argument list (never a shell), the child in its own
// process group, every descriptor close-on-exec, always reaped.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace moriv::platform {

struct ProcessOptions {
    std::vector<std::string> argv;  // argv[0] looked up on PATH (the child's, when env sets one) when it has no '/'
    std::optional<std::filesystem::path> cwd;
    std::vector<std::pair<std::string, std::string>> env;  // variables added/overridden on top of ours
    std::optional<std::string> stdin_data;                 // stdin is /dev/null when absent
    std::chrono::milliseconds timeout{0};                  // 0 = none; on expiry the whole process group is killed
    std::size_t max_output = 0;                            // 0 = none; past it on either stream, the group is killed
};

struct ProcessOutput {
    int status;  // exit code, or 128+signal
    bool timed_out;
    std::string out;  // with max_output: at most that many bytes each
    std::string err;
    bool too_large = false;  // a stream went past max_output; the child was killed
};

// Fails only when the program cannot be started (not found on PATH, or the exec/chdir errno the
// child reports back through its error pipe).
std::expected<ProcessOutput, std::error_code> run_process(const ProcessOptions& launch_args);

// This process's id.
int current_process_id();

// PATH lookup on the children's PATH, executable regular files only. A name with a '/' is not
// looked up.
std::optional<std::filesystem::path> find_on_path(std::string_view program);

// The one PATH search: the first executable regular file named `program` in the folders of
// `search_path`. An empty entry is the current folder unless `empty_entry_is_current` is off, then
// it is skipped. Fails with ENOENT, or EACCES when only files that may not be run were found.
inline constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";
std::expected<std::filesystem::path, int> search_path(std::string_view program, std::string_view search_path,
                                                      bool empty_entry_is_current = true);

// Whether the path names a regular file (links followed) this process may execute.
bool is_executable_file(const std::filesystem::path& path);

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// The one environment builder for children: their base (child_environment.hpp: the login shell's
// once taken, else ours) in its order, each override replacing its variable in place or added at
// the end.
EnvVars environment_with(const EnvVars& overrides);

// A child that runs beside us, such as a development server. It starts like run_process does
// (`stdin_data`, `timeout` and `max_output` do not apply: stdin is /dev/null) and one thread of its
// own delivers its output, reaps it and carries out a stop. That thread ends by itself once both
// streams ended and the child was reaped; the destructor kills what is left and joins it.
class ChildProcess {
public:
    enum class Stream { Out, Err };
    struct Handlers {
        std::function<void(Stream, std::string_view)> output;  // a chunk as read, on the child's thread
        std::function<void(Stream)> closed;                    // that stream ended
    };

    static std::expected<std::unique_ptr<ChildProcess>, std::error_code> start(const ProcessOptions& options,
                                                                               Handlers handlers);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const;
    // SIGTERM to the whole group now, SIGKILL to what is left of it after `grace`; returns at once.
    // Once the group is gone, output still in the pipes is read for a short while, then dropped.
    void stop(std::chrono::milliseconds grace);
    // The same, returning when the child's thread has ended.
    void stop_and_wait(std::chrono::milliseconds grace);
    // The thread has ended: the child was reaped and no handler runs any more.
    bool finished() const;

    struct Impl;

private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace moriv::platform
