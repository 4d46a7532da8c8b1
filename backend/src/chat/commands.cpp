#include "chat/commands.hpp"

#include "chat/chat.hpp"

namespace moriv {

void register_chat_commands(CommandRegistry& r) {
    constexpr Runs cmd = Runs::Command;
    r.add("chat_send", cmd,
          [](AppHandle app, ChatState& chat, Arg<"provider", std::string> provider, Arg<"prompt", std::string> prompt,
             Arg<"cwd", std::optional<std::string>> cwd) {
              return chat_send(std::move(app), chat, *std::move(provider), *std::move(prompt), *std::move(cwd));
          });
    r.add("chat_stop", cmd, &chat_stop);
}

}  // namespace moriv
