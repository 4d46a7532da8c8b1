#pragma once
// The one way this layer starts a child: fork and exec, with everything the child needs built
// before the fork. Both runners sit on it: the pty runner (the terminal as standard streams and
// controlling terminal) and the process runner (pipes). Internal to platform/posix: it hands
// descriptors around.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace moriv::platform {

struct ChildPlan {
    std::string program;  // the file to run, already looked up (resolve_child_program)
    std::vector<std::string> argv;
    EnvVars env;                           // the child's whole environment
    std::optional<std::string> cwd;        // a folder the child cannot enter fails the start
    std::array<int, 3> stdio{-1, -1, -1};  // the descriptors the child gets as 0, 1 and 2
    bool controlling_terminal = false;     // stdio[0] is a terminal; it becomes the session's
};

// Where a start failed, and the errno of that step.
struct ChildStartError {
    enum class Step { Fork, Session, Terminal, Streams, Folder, Exec };
    Step step;
    int err;
};

// Starts the plan's child in a session (and process group) of its own, with default signal
// handling, nothing blocked, and no descriptor of ours but its three. Returns its pid, or the
// step that failed: the fork here, or the one the child reports back before its exec; a child
// that failed is reaped here.
std::expected<int, ChildStartError> start_child(const ChildPlan& plan);

// The file a child runs: a name with '/' as it is, else the first executable of that name on the
// PATH of `env` (the default search path when it sets none). ENOENT, or EACCES when only files
// that may not be run were found.
std::expected<std::string, int> resolve_child_program(std::string_view program, const EnvVars& env);
// The PATH a bare program name is looked up in.
std::string_view child_search_path(const EnvVars& env);

// An exit code, or 128 + the signal that ended the child.
int child_exit_status(int wait_status);
// Waits for the child and reaps it; its status as child_exit_status, or -1 when it is not ours.
int wait_for_child(int pid);

}  // namespace moriv::platform
