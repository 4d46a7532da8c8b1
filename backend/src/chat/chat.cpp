#include "chat/chat.hpp"

#include <spdlog/spdlog.h>

#include <array>

#include "platform/utf8.hpp"
#include "terminal/launch_profile.hpp"

namespace moriv {

std::optional<std::string> chat_prompt_flag(std::string_view provider) {
    if (provider == "codex") return "-q";
    if (provider == "claude" || provider == "gemini") return "-p";
    return std::nullopt;
}

void chat_reader_loop(AppHandle app, std::string provider, platform::PtyReader reader, std::shared_ptr<DoneSignal> done) {
    std::array<char, kReadBufferSize> buf;
    platform::Utf8StreamDecoder decoder;
    auto forward = [&](const std::string& text) {
        std::string content = strip_ansi(text);
        if (!content.empty()) emit_quietly(app, "chat-chunk", Json{{"content", content}, {"provider", provider}});
    };
    {
        platform::PtyReader r = std::move(reader);
        while (true) {
            auto n = r.read(buf);
            if (!n) break;
            forward(decoder.decode(std::string_view(buf.data(), *n)));
        }
    }
    forward(decoder.finish());
    emit_quietly(app, "chat-done", Json{{"provider", provider}});
    if (done) done->set();
}

namespace {

// Ends the assistant and waits, for a bounded time, for its reader to send "chat-done".
void end_chat(ChatProcess& proc) {
    proc.writer.reset();
    proc.master.release();  // hang-up of the assistant's group; wakes the reader
    if (!proc.reader.joinable()) return;
    if (!proc.reader_done || proc.reader_done->wait_for(kChatStopWait)) {
        proc.reader.join();
    } else {
        spdlog::warn("Chat reader did not stop within {} ms", kChatStopWait.count());
        proc.reader.detach();
    }
}

}  // namespace

void stop_chat_process(ChatStateInner& chat) {
    auto held = chat.inner.lock();
    if (!held) return;
    if (!**held) return;
    end_chat(***held);
    (*held)->reset();
    spdlog::info("Chat process stopped");
}

void chat_stop(ChatStateInner& chat) {
    spdlog::debug("chat_stop");
    stop_chat_process(chat);
}

MessageResult<void> chat_send(AppHandle app, ChatStateInner& chat, std::string provider, std::string prompt,
                              std::optional<std::string> cwd) {
    // Lengths only: the prompt is the learner's own text.
    spdlog::debug("chat_send provider={} prompt_len={} cwd={}", provider, prompt.size(), cwd ? *cwd : "None");
    auto flag = chat_prompt_flag(provider);
    if (!flag) return std::unexpected("Unsupported chat provider: " + provider + " (expected codex, claude or gemini)");

    stop_chat_process(chat);

    auto pair = platform::open_pty({24, 120, 0, 0});
    if (!pair) return std::unexpected("Failed to open PTY: " + pair.error());

    LaunchProfile profile = resolve_launch_profile(provider, std::nullopt);
    platform::PtyCommand cmd;
    cmd.program = profile.program;
    cmd.args = profile.args;
    cmd.arg(*flag);
    cmd.arg(std::move(prompt));
    apply_child_environment(cmd, nullptr);
    if (cwd) cmd.cwd = *cwd;

    platform::PtyMaster master = std::move(pair->master);
    {
        platform::PtySlave slave = std::move(pair->slave);
        auto child = slave.spawn(cmd);
        if (!child) return std::unexpected("Failed to spawn " + provider + ": " + child.error());
    }
    auto writer = master.take_writer();
    if (!writer) return std::unexpected("Failed to get writer: " + writer.error());
    auto reader = master.clone_reader();
    if (!reader) return std::unexpected("Failed to get reader: " + reader.error());

    auto done = std::make_shared<DoneSignal>();
    std::thread thread;
    try {
        thread = std::thread(chat_reader_loop, app, provider, std::move(*reader), done);
    } catch (const std::system_error& e) {
        return std::unexpected("Failed to start reader thread: " + std::string(e.what()));
    }
    ChatProcess proc(std::move(master), std::move(*writer), std::move(thread), done);
    if (auto held = chat.inner.lock()) {
        if (**held) end_chat(***held);
        (*held)->emplace(std::move(proc));
    } else {
        // Nothing can be stored: ending the terminal here lets the reader finish on its own.
        proc.writer.reset();
        proc.master.release();
        proc.reader.detach();
    }
    spdlog::info("Chat process spawned: {}", provider);
    return {};
}

}  // namespace moriv
