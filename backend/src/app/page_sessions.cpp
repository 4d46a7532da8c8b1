#include "app/page_sessions.hpp"

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "ssh/terminal.hpp"

namespace moriv {

void end_page_sessions(TerminalState& terminals, SshTerminalState& ssh_terminals, ChatState& chat) {
    std::vector<std::string> local, remote;
    if (auto r = terminals.inner.lock())
        for (const auto& [id, session] : (*r)->sessions) local.push_back(id);
    if (auto r = ssh_terminals.inner().lock())
        for (const auto& [id, terminal] : (*r)->terminals) remote.push_back(id);
    spdlog::info("Page loaded again: ending {} terminal(s) and {} SSH terminal(s) of the previous page", local.size(),
                 remote.size());
    // Each close takes its terminal out under the lock and stops it outside, as the page's own close.
    for (auto& id : local) close_terminal(std::move(id), terminals);
    for (auto& id : remote) ssh_close_terminal(std::move(id), ssh_terminals);
    stop_chat_process(chat);
}

}  // namespace moriv
