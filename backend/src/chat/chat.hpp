#pragma once
// The assistant chat: one assistant run once on one prompt in a hidden pseudo-terminal, its
// cleaned output streamed as "chat-chunk" events and its end as "chat-done". At most one runs.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/guarded.hpp"
#include "platform/pty.hpp"
#include "terminal/output.hpp"

namespace moriv {

struct ChatProcess {
    platform::PtyMaster master;
    std::optional<platform::PtyWriter> writer;  // never written; released on stop
    std::thread reader;
    std::shared_ptr<DoneSignal> reader_done;

    ChatProcess(platform::PtyMaster m, platform::PtyWriter w, std::thread r, std::shared_ptr<DoneSignal> d)
        : master(std::move(m)), writer(std::move(w)), reader(std::move(r)), reader_done(std::move(d)) {}
    ChatProcess(ChatProcess&&) = default;
    ChatProcess& operator=(ChatProcess&&) = delete;
    // Releasing the master wakes the reader, which then finishes by itself.
    ~ChatProcess() {
        if (reader.joinable()) reader.detach();
    }
};

class ChatStateInner {
public:
    Guarded<std::optional<ChatProcess>> inner;
};

// How long a stop waits for the reader to send "chat-done" before letting it go.
inline constexpr std::chrono::milliseconds kChatStopWait{3000};

// The one-shot flag of each provider that may be run; nothing else is ever started.
std::optional<std::string> chat_prompt_flag(std::string_view provider);

MessageResult<void> chat_send(AppHandle app, ChatStateInner& chat, std::string provider, std::string prompt,
                              std::optional<std::string> cwd);
void chat_stop(ChatStateInner& chat);
void stop_chat_process(ChatStateInner& chat);

// The body of the chat's reader thread; returns after "chat-done".
void chat_reader_loop(AppHandle app, std::string provider, platform::PtyReader reader, std::shared_ptr<DoneSignal> done);

}  // namespace moriv
