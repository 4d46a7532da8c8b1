#pragma once
// What only the page that started it can see and end: its local and remote terminals and the
// assistant chat. A page that loads again starts afresh, so these go with the old document.
#include "chat/chat.hpp"
#include "ssh/state.hpp"
#include "terminal/manager.hpp"

namespace moriv {

void end_page_sessions(TerminalState& terminals, SshTerminalState& ssh_terminals, ChatState& chat);

}  // namespace moriv
