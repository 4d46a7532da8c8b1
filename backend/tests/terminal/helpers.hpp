#pragma once
// Shared pieces of the terminal and chat tests: an event sink that records what the back end
// emits, and the terminal commands on a registry of their own.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chat.hpp"
#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "lib/json.hpp"
#include "chat/commands.hpp"
#include "terminal/commands.hpp"
#include "terminal/manager.hpp"
#include "terminal/flow.hpp"
#include "support/call.hpp"
#include "support/processes.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace moriv::termtest {

struct Event {
    std::string name;
    Json payload;
};

class CapturingSink : public EventSink {
public:
    // From now on each "pty-output" is taken at once, as by a page that keeps up, so the
    // terminal's flow control never holds or joins its reads.
    void keep_up(TerminalState* terminals) { keep_up_ = terminals; }

    void emit(std::string_view event, Json payload) override {
        if (keep_up_ && event == "pty-output")
            ack_pty_output(payload["id"].get<std::string>(), utf16_length(payload["data"].get<std::string>()),
                           *keep_up_);
        {
            std::lock_guard<std::mutex> l(m_);
            events_.push_back({std::string(event), std::move(payload)});
        }
        cv_.notify_all();
    }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> l(m_);
        return events_;
    }

    // Waits (bounded) until `done` holds for the recorded events.
    bool wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return done(events_); });
    }

    // The concatenated "pty-output" data of one terminal (or "chat-chunk" content).
    std::string output_of(const std::string& id) {
        std::lock_guard<std::mutex> l(m_);
        return collect(events_, id);
    }

    static std::string collect(const std::vector<Event>& events, const std::string& id) {
        std::string out;
        for (const auto& e : events)
            if (e.name == "pty-output" && e.payload["id"] == id) out += e.payload["data"].get<std::string>();
        return out;
    }

    static bool has(const std::vector<Event>& events, const std::string& name, const std::string& id) {
        for (const auto& e : events)
            if (e.name == name && e.payload.contains("id") && e.payload["id"] == id) return true;
        return false;
    }

    bool wait_for_output(const std::string& id, const std::string& needle,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_until([&](const auto& ev) { return collect(ev, id).find(needle) != std::string::npos; }, limit);
    }

    bool wait_for_event(const std::string& name, const std::string& id,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_until([&](const auto& ev) { return has(ev, name, id); }, limit);
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::atomic<TerminalState*> keep_up_{nullptr};
};

using test::eventually;
using test::live_group_members;
using test::read_proc_stat;
using test::ScopedEnv;
using test::TempDir;

// The terminal commands on a registry of their own, with events going to `Sink`.
template <class Sink>
struct TerminalCommandsFixture : ::testing::Test {
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> reg;
    TempDir dir;

    void SetUp() override {
        states->manage(std::make_shared<TerminalState>());
        states->manage(std::make_shared<ChatState>());
        reg = std::make_unique<CommandRegistry>(states, AppHandle(sink), inline_executors());
        register_terminal_commands(*reg);
        register_chat_commands(*reg);
    }

    // Closes what a test left open so no child outlives it.
    void close_open_terminals() {
        std::vector<std::string> ids;
        if (auto r = states->get<TerminalState>().inner.lock())
            for (auto& [id, s] : (*r)->sessions) ids.push_back(id);
        for (auto& id : ids) call("close_terminal", Json{{"id", id}});
    }

    Answer call(const std::string& name, Json args) { return test::call_command(*reg, name, std::move(args)); }
    std::string spawn_sh(Json extra = Json::object()) {
        Json args = {{"command", nullptr}, {"cwd", dir.path().string()}, {"shell", "/bin/sh"}};
        for (auto& [k, v] : extra.items()) args[k] = v;
        Answer a = call("spawn_terminal", args);
        EXPECT_TRUE(a.has_value()) << a.error();
        return a ? a->get<std::string>() : "";
    }
    void write(const std::string& id, const std::string& data) {
        EXPECT_EQ(call("write_to_pty", Json{{"id", id}, {"data", data}}), Answer(Json(nullptr)));
    }
};

}  // namespace moriv::termtest
