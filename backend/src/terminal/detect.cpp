/*
 * Looks each known tool up on a PATH value, runs it with "--version" and keeps what it printed,
 * and picks the default shell. The two functions without parameters wait for the child environment
 * before they read PATH or SHELL from it. Probes run one after another, so three tools that all
 * hang take about 15 s at 5000 ms each.
 */
#include "terminal/detect.hpp"

#include "platform/child_environment.hpp"
#include "platform/process.hpp"
#include "platform/user_dirs.hpp"
#include "platform/utf8.hpp"
#include "terminal/launch_profile.hpp"

namespace moriv {

std::optional<std::string> find_program(std::string_view program, std::string_view path) {
    // A name with a slash is a path already and is refused, so the result comes from the search
    // path alone.
    if (program.find('/') != std::string_view::npos) return std::nullopt;
    // Empty entries are skipped: a tool is never taken from whatever folder we run in.
    auto found = platform::search_path(program, path, false);
    if (!found) return std::nullopt;
    return found->string();
}

CliTool probe_cli_tool(const KnownCliTool& tool, std::string_view path, std::chrono::milliseconds timeout) {
    CliTool out{std::string(tool.bin), std::string(tool.name), std::string(tool.provider), false, ""};
    auto program = find_program(tool.bin, path);
    if (!program) return out;
    out.installed = true;
    platform::ProcessOptions launch_args;
    launch_args.argv = {*program, "--version"};
    launch_args.timeout = timeout;
    auto run = platform::run_process(launch_args);
    // A tool that cannot be started or times out still counts as installed, with an empty version;
    // so does one whose output is not valid UTF-8.
    if (!run || run->timed_out) return out;
    if (platform::is_valid_utf8(run->out)) out.version = std::string(platform::trim_unicode_whitespace(run->out));
    return out;
}

std::vector<CliTool> detect_cli_tools_on(std::string_view path, std::chrono::milliseconds timeout) {
    std::vector<CliTool> tools;
    for (const auto& t : kKnownCliTools) tools.push_back(probe_cli_tool(t, path, timeout));
    return tools;
}

std::vector<CliTool> detect_cli_tools() {
    // Found as the user's terminals will find them: on the login shell's PATH.
    platform::wait_for_child_environment();
    return detect_cli_tools_on(app_env("PATH").value_or(""), kProbeTimeout);
}

std::string detect_default_shell() {
    platform::wait_for_child_environment();
    // An empty SHELL counts as unset and falls through to the login shell.
    if (auto shell = app_env("SHELL"); shell && !shell->empty()) return *shell;
    if (auto login = platform::login_shell(); login && platform::is_valid_utf8(*login)) return *login;
    return "/bin/sh";
}

}  // namespace moriv
