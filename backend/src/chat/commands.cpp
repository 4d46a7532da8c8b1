/*
 * Enters the chat handlers in the command registry under the names callers use.
 */
#include "chat/commands.hpp"

#include "chat/chat.hpp"

namespace moriv {

void register_chat_commands(CommandRegistry& r) {
    constexpr Runs cmd = Runs::Command;
    r.add("chat_send", cmd, &chat_send);
    r.add("chat_stop", cmd, &chat_stop);
}

}  // namespace moriv
