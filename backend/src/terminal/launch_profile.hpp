#pragma once
// What program a command text starts, and the environment and folder every child of the
// terminals and the assistant chat receives.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pty.hpp"
#include "version.hpp"

namespace moriv {

inline constexpr std::string_view kTermProgram = "Moriv";
inline constexpr std::string_view kTermProgramVersion = kBackendVersion;

struct LaunchProfile {
    std::string program;
    std::vector<std::string> args;
    std::string label;
};

// "", "shell", "bash", "zsh" start the shell; "codex", "gemini", "claude" the assistants; any
// other text is split at white space into a program and its arguments (no quoting).
LaunchProfile resolve_launch_profile(std::string_view command, const std::optional<std::string>& shell);

// The shell for a plain terminal: the shell argument when not empty, else $SHELL when set (even
// empty), else /bin/zsh.
std::string shell_program(const std::optional<std::string>& shell);

// TERM_PROGRAM, TERM_PROGRAM_VERSION, COLORTERM, then the request's own variables (terminals only), which
// win over everything before them. Names that no environment can hold are skipped.
void apply_child_environment(platform::PtyCommand& cmd, const std::map<std::string, std::string>* request_env);

// A variable of the children's base environment (the login shell's once taken, else ours), when
// set and valid UTF-8.
std::optional<std::string> app_env(const char* name);

}  // namespace moriv
