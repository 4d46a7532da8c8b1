#pragma once
#include "lib/command.hpp"

namespace moriv {

// The assistant-chat commands; they need `ChatState` managed.
void register_chat_commands(CommandRegistry& registry);

}  // namespace moriv
