#include "terminal/commands.hpp"

#include "terminal/detect.hpp"
#include "terminal/manager.hpp"

namespace moriv {

namespace {
using Id = Arg<"id", std::string>;
using Cwd = Arg<"cwd", std::optional<std::string>>;
}  // namespace

void register_terminal_commands(CommandRegistry& r) {
    constexpr Runs cmd = Runs::Command;
    r.add("spawn_terminal", cmd,
          [](AppHandle app, TerminalState& state, Arg<"command", std::optional<std::string>> command, Cwd cwd,
             Arg<"shell", std::optional<std::string>> shell,
             Arg<"env", std::optional<std::map<std::string, std::string>>> env) {
              return spawn_terminal(std::move(app), state, *std::move(command), *std::move(cwd), *std::move(shell),
                                    *std::move(env));
          });
    r.add("write_to_pty", cmd, [](Id id, Arg<"data", std::string> data, TerminalState& state) {
        return write_to_pty(*std::move(id), *std::move(data), state);
    });
    r.add("ack_pty_output", cmd, [](Id id, Arg<"length", std::uint64_t> length, TerminalState& state) {
        return ack_pty_output(*std::move(id), *length, state);
    });
    r.add("resize_pty", cmd,
          [](Id id, Arg<"cols", std::uint16_t> cols, Arg<"rows", std::uint16_t> rows, TerminalState& state) {
              return resize_pty(*std::move(id), *cols, *rows, state);
          });
    r.add("close_terminal", cmd, [](Id id, TerminalState& state) { return close_terminal(*std::move(id), state); });
    r.add("detect_cli_tools", cmd, []() { return Json(detect_cli_tools()); });
    r.add("detect_default_shell", cmd, &detect_default_shell);
}

}  // namespace moriv
