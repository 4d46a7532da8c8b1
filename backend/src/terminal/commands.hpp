#pragma once
#include "lib/command.hpp"

namespace moriv {

// The terminal, detection and assistant-chat commands; they need `TerminalState` and
// `ChatState` managed.
void register_terminal_commands(CommandRegistry& registry);

}  // namespace moriv
