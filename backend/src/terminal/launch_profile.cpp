/*
 * Turns the command text of a request into a program, its arguments and a label, and adds
 * variables to a child's command. resolve_launch_profile goes through shell_program for a plain
 * shell, which falls back on app_env; apply_child_environment works apart from them, on a command
 * the caller has built. Nothing here starts a process or keeps state between calls.
 */
#include "terminal/launch_profile.hpp"

#include "platform/child_environment.hpp"
#include "platform/utf8.hpp"

namespace moriv {

std::optional<std::string> app_env(const char* name) {
    auto v = platform::child_environment_value(name);
    if (!v || !platform::is_valid_utf8(*v)) return std::nullopt;
    return v;
}

std::string shell_program(const std::optional<std::string>& shell) {
    if (shell && !shell->empty()) return *shell;
    if (auto s = app_env("SHELL")) return *s;
    return "/bin/zsh";
}

namespace {

std::string label_of(const std::string& program) {
    // "/bin/zsh" gives "zsh"; a name without a slash is its own label.
    auto slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

}  // namespace

LaunchProfile resolve_launch_profile(std::string_view command, const std::optional<std::string>& shell) {
    std::string_view text = platform::trim_unicode_whitespace(command);
    if (text.empty() || text == "shell" || text == "bash" || text == "zsh") {
        std::string program = shell_program(shell);
        // Taken while program still holds its text: the next line moves it away.
        std::string label = label_of(program);
        return {std::move(program), {}, std::move(label)};
    }
    if (text == "codex") return {"codex", {}, "Codex CLI"};
    if (text == "gemini") return {"gemini", {}, "Gemini CLI"};
    if (text == "claude") return {"claude", {}, "Claude Code"};
    // Empty text was handled above, so there is a first word for front(). "npm run dev" gives
    // program "npm", arguments "run" and "dev", and label "npm".
    auto words = platform::split_unicode_whitespace(text);
    LaunchProfile p;
    p.program = std::string(words.front());
    for (std::size_t i = 1; i < words.size(); ++i) p.args.emplace_back(words[i]);
    p.label = label_of(p.program);
    return p;
}

void apply_child_environment(platform::PtyCommand& cmd, const std::map<std::string, std::string>* request_env) {
    cmd.set_env("TERM_PROGRAM", std::string(kTermProgram));
    cmd.set_env("TERM_PROGRAM_VERSION", std::string(kTermProgramVersion));
    // The assistants draw in 24-bit colour only when told the emulator has it.
    cmd.set_env("COLORTERM", "truecolor");
    // PATH, HOME and the config folder come from the children's base environment (the login
    // shell's), so there is nothing to set again.
    if (!request_env) return;
    for (const auto& [name, value] : *request_env) {
        // The explicit length 2 keeps the NUL in the searched set; built from the bare literal,
        // the view would end before it and look for "=" alone.
        bool representable = !name.empty() && name.find_first_of(std::string_view("=\0", 2)) == std::string::npos &&
                             value.find('\0') == std::string::npos;
        if (representable) cmd.set_env(name, value);
    }
}

}  // namespace moriv
