#pragma once
// The program's command line, read before anything starts: --help and --version answer and end
// without a window, a database or the session bus; an unknown option, or a path that is not a
// folder, ends the start. A link of another scheme, or more than one argument, starts without them,
// as a start that the desktop hands such links to always has.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace moriv {

struct CommandLine {
    enum class Action { Run, Help, Version, ListCommands, Refuse };
    Action action = Action::Run;
    bool automation = false;  // the test driver's flag
    // A link of the program's scheme, handed to the pages (the desktop's %u).
    std::optional<std::string> link;
    // A folder to open as the project: absolute, and a folder when the line was read.
    std::optional<std::filesystem::path> folder;
    std::string error;  // why the start is refused, one line
    // Arguments the start goes on without (a link of another scheme, more than one), one line each.
    std::vector<std::string> ignored;
};

// `args` without the program name; relative folders are taken from `cwd`.
CommandLine parse_command_line(const std::vector<std::string>& args, const std::filesystem::path& cwd);

std::string usage_text();
std::string version_text();

}  // namespace moriv
