#pragma once
// The assistant chat: one assistant run once on one prompt in a hidden pseudo-terminal, its
// cleaned output streamed as "chat-chunk" events and its end as "chat-done". At most one runs.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "lib/guarded.hpp"
#include "terminal/pty_session.hpp"

namespace moriv {

namespace events {
struct ChatChunk {
    std::string content;
    std::string provider;
};
MORIV_RECORD(ChatChunk, (content, provider))
MORIV_EVENT(ChatChunk, "chat-chunk")

struct ChatDone {
    std::string provider;
};
MORIV_RECORD(ChatDone, (provider))
MORIV_EVENT(ChatDone, "chat-done")
}  // namespace events

// The running assistant, if any; kept after it ends until the next stop.
class ChatState {
public:
    Guarded<std::optional<PtySession>> inner;
};

// How long a stopped assistant and its reader get to end before its process group is killed.
inline constexpr std::chrono::milliseconds kChatStopWait{3000};

// The one-shot command line (program, then its arguments) of each provider that may be run on
// `prompt`; none for any other text, so nothing else is ever started. The prompt reaches the
// assistant as its prompt even when it begins with "-".
std::optional<std::vector<std::string>> chat_command_line(std::string_view provider, std::string prompt);

// Stops the running chat first, then refuses an unknown provider or starts the new one.
MessageResult<void> chat_send(AppHandle app, ChatState& chat, Arg<"provider", std::string> provider,
                              Arg<"prompt", std::string> prompt, Arg<"cwd", std::optional<std::string>> cwd);
void chat_stop(ChatState& chat);
// Takes the chat out of its state, then stops it outside the lock: "chat-done" has been sent
// when this returns, while the wait for the assistant is left to the background reaper.
void stop_chat_process(ChatState& chat);

// Where the chat of `provider` sends its output: cleaned chunks, then "chat-done".
PtyOutput chat_output(AppHandle app, std::string provider);

}  // namespace moriv
