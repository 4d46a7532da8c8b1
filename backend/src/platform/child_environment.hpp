#pragma once
// The environment every child starts from. A program started from the desktop menu lacks what
// the user's ~/.profile or ~/.bashrc adds to PATH (npm's global prefix, nvm, ~/.local/bin), so
// at start the app takes its login shell's environment once, as desktop editors do, and children
// start from that; until then, and when the shell fails, they start from ours.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace moriv::platform {

// Our own environment in its order (the first of a repeated name, as getenv sees it).
EnvVars own_environment();

// The base of every child's environment: the login shell's once it was taken, else ours.
EnvVars child_base_environment();
// One variable of that base, when set.
std::optional<std::string> child_environment_value(std::string_view name);

// A capture is under way: waits for it end by `bound` from now at the latest.
void expect_child_environment(std::chrono::milliseconds bound);
// The capture ended: children start from `env`, or from ours when there is none.
void set_child_environment(std::optional<EnvVars> env);
// Waits while a capture is under way (never past its bound); returns at once when none is.
// True when children start from a captured environment.
bool wait_for_child_environment();
// Children start from ours again and nothing is awaited.
void reset_child_environment();

// Variables of the app's own desktop session and of the app itself: these stay ours, whatever
// the login shell says (display, session bus, runtime folder, our own markers).
bool is_app_session_variable(std::string_view name);
// Variables each shell keeps for itself (its folder, its level): never handed on from the capture.
bool is_shell_internal_variable(std::string_view name);

// `$SHELL` when set and not empty, else the password database's login shell, else /bin/sh.
std::string login_shell_program();

struct LoginShellCapture {
    std::string shell;  // run as `shell -l -i -c …`
    std::chrono::milliseconds timeout{10000};
    std::size_t max_output = 8u * 1024u * 1024u;
    std::optional<std::filesystem::path> cwd;
};
inline constexpr std::chrono::milliseconds kLoginShellTimeout{10000};

// Runs the login, interactive shell with stdin on /dev/null and prints its environment between
// two random markers, so whatever its start-up files print is left out and cannot pass for it.
// Fails with a reason that holds no value of the environment: the shell could not start, did not
// end within the time limit, printed too much, or printed no environment.
std::expected<EnvVars, std::string> capture_login_environment(const LoginShellCapture& capture);

// The children's base from a captured environment: the shell's variables without its internal
// ones and without the session's, then the session's as we have them. PATH is the shell's, then
// the folders of ours that it lacks.
EnvVars merge_login_environment(const EnvVars& captured, const EnvVars& own);

// Capture, merge and set in one, logging the outcome (names and counts only). On failure the
// children keep ours and a warning is logged. True when the login shell's environment was taken.
bool adopt_login_environment(const LoginShellCapture& capture);

}  // namespace moriv::platform
