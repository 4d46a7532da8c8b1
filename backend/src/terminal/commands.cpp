#include "terminal/commands.hpp"

#include "terminal/detect.hpp"
#include "terminal/manager.hpp"

namespace moriv {

void register_terminal_commands(CommandRegistry& r) {
    constexpr Runs cmd = Runs::Command;
    // The first one waits for the login shell's environment (up to its time limit): on the serial
    // thread every later command would wait with it.
    r.add("spawn_terminal", Runs::Blocking, &spawn_terminal);
    r.add("write_to_pty", cmd, &write_to_pty);
    r.add("ack_pty_output", cmd, &ack_pty_output);
    r.add("resize_pty", cmd, &resize_pty);
    r.add("close_terminal", cmd, &close_terminal);
    // Each probe runs a program (up to its time-out), and both wait for the login shell's
    // environment: on the serial thread every later command, the start-up's reads among them,
    // would wait for them.
    r.add("detect_cli_tools", Runs::Blocking, &detect_cli_tools);
    r.add("detect_default_shell", Runs::Blocking, &detect_default_shell);
}

}  // namespace moriv
