#pragma once
// Which AI command-line assistants are installed, and the machine's default shell.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"
#include "lib/record.hpp"

namespace moriv {

struct CliTool {
    std::string bin;
    std::string name;
    std::string provider;
    bool installed = false;
    std::string version;
};

// Listed in sorted key order, as the page has always received them.
MORIV_RECORD(CliTool, (bin, installed, name, provider, version))

struct KnownCliTool {
    std::string_view bin, name, provider;
};
inline constexpr KnownCliTool kKnownCliTools[] = {
    {"gemini", "Gemini CLI", "google"},
    {"codex", "Codex CLI", "openai"},
    {"claude", "Claude Code", "anthropic"},
};

// A probe that runs longer than this is killed with its process group.
inline constexpr std::chrono::milliseconds kProbeTimeout{5000};

// Looks `bin` up on the search path `path` (a PATH value) and asks it for "--version".
CliTool probe_cli_tool(const KnownCliTool& tool, std::string_view path,
                       std::chrono::milliseconds timeout = kProbeTimeout);
std::vector<CliTool> detect_cli_tools_on(std::string_view path, std::chrono::milliseconds timeout = kProbeTimeout);

std::vector<CliTool> detect_cli_tools();
std::string detect_default_shell();

// The first executable regular file named `program` in the folders of `path`.
std::optional<std::string> find_program(std::string_view program, std::string_view path);

}  // namespace moriv
