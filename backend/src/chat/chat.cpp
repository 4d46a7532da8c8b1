#include "chat/chat.hpp"

#include <spdlog/spdlog.h>

#include <iterator>

#include "terminal/launch_profile.hpp"
#include "terminal/output.hpp"

namespace moriv {

std::optional<std::vector<std::string>> chat_command_line(std::string_view provider, std::string prompt) {
    // Each assistant's own way to end its options, so a prompt such as "--help" stays the prompt.
    // gemini's -p takes the next word whatever it is ("--" included): only "-p=" holds it.
    if (provider == "claude") return std::vector<std::string>{"claude", "-p", "--", std::move(prompt)};
    if (provider == "gemini") return std::vector<std::string>{"gemini", "-p=" + prompt};
    if (provider == "codex") return std::vector<std::string>{"codex", "exec", "--", std::move(prompt)};
    return std::nullopt;
}

PtyOutput chat_output(AppHandle app, std::string provider) {
    PtyOutput out;
    out.text = [app, provider](const std::string& text) {
        std::string content = strip_ansi(text);
        if (!content.empty()) app.emit_quietly(events::ChatChunk{content, provider});
    };
    out.end = [app, provider] { app.emit_quietly(events::ChatDone{provider}); };
    return out;
}

void stop_chat_process(ChatState& chat) {
    std::optional<PtySession> stopping;
    {
        auto held = chat.inner.lock();
        if (!held) return;
        if (!**held) return;
        stopping = std::move(**held);
        (*held)->reset();
    }
    stopping->stop();
    spdlog::info("Chat process stopped");
}

void chat_stop(ChatState& chat) {
    spdlog::debug("chat_stop");
    stop_chat_process(chat);
}

MessageResult<void> chat_send(AppHandle app, ChatState& chat, Arg<"provider", std::string> provider_arg,
                              Arg<"prompt", std::string> prompt, Arg<"cwd", std::optional<std::string>> cwd) {
    const std::string& provider = *provider_arg;
    // Lengths only: the prompt is the learner's own text.
    spdlog::debug("chat_send provider={} prompt_len={} cwd={}", provider, prompt->size(), *cwd ? **cwd : "None");
    // The old chat goes first, so a refused send never leaves it running.
    stop_chat_process(chat);
    auto line = chat_command_line(provider, *std::move(prompt));
    if (!line) return std::unexpected("Unsupported chat provider: " + provider + " (expected codex, claude or gemini)");

    platform::PtyCommand cmd;
    cmd.program = line->front();
    cmd.args.assign(std::make_move_iterator(line->begin() + 1), std::make_move_iterator(line->end()));
    apply_child_environment(cmd, nullptr);
    if (*cwd) cmd.cwd = **cwd;

    PtySessionOptions options;
    options.size = {24, 120, 0, 0};
    options.input = false;
    options.stop_wait = kChatStopWait;
    options.name = "Chat";
    auto session = PtySession::start(cmd, options);
    if (!session) {
        const auto& e = session.error();
        if (e.step == PtySessionError::Step::Spawn)
            return std::unexpected("Failed to spawn " + provider + ": " + e.detail);
        return std::unexpected(e.text());
    }
    if (auto reading = session->start_reader(chat_output(app, provider)); !reading)
        return std::unexpected(reading.error().text());

    std::optional<PtySession> replaced;  // stopped once the lock is let go
    if (auto held = chat.inner.lock()) {
        if (**held) replaced = std::move(***held);
        (*held)->emplace(std::move(*session));
    } else {
        // Nothing can be stored: ending the terminal here lets the reader finish on its own.
        session->stop();
    }
    spdlog::info("Chat process spawned: {}", provider);
    return {};
}

}  // namespace moriv
