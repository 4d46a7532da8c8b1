#pragma once
#include "lib/command.hpp"

namespace moriv {

// The terminal and detection commands; they need `TerminalState` managed.
void register_terminal_commands(CommandRegistry& registry);

}  // namespace moriv
