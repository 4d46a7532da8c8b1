#pragma once
// Shared pieces of the terminal and chat tests: a page that keeps up with the output, and the
// terminal commands on a registry of their own.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chat.hpp"
#include "chat/commands.hpp"
#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "lib/json.hpp"
#include "support/commands.hpp"
#include "support/processes.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "terminal/commands.hpp"
#include "terminal/flow.hpp"
#include "terminal/manager.hpp"

namespace moriv::termtest {

using test::CapturingSink;
using test::Event;

// From now on each "pty-output" is taken at once, as by a page that keeps up, so the terminal's
// flow control never holds or joins its reads.
inline void keep_up(CapturingSink& sink, TerminalState* terminals) {
    sink.on_emit([terminals](std::string_view event, const Json& payload) {
        if (event == "pty-output")
            ack_pty_output(payload["id"].get<std::string>(), utf16_length(payload["data"].get<std::string>()),
                           *terminals);
    });
}

using test::eventually;
using test::live_group_members;
using test::read_proc_stat;
using test::ScopedEnv;
using test::TempDir;

// The terminal commands on a registry of their own, with events going to `Sink`.
template <class Sink>
struct TerminalCommandsFixture : ::testing::Test, test::CommandHarness<Sink> {
    using test::CommandHarness<Sink>::call;
    using test::CommandHarness<Sink>::sink;
    using test::CommandHarness<Sink>::states;
    using test::CommandHarness<Sink>::registry;
    TempDir dir;

    void SetUp() override {
        states->manage(std::make_shared<TerminalState>());
        states->manage(std::make_shared<ChatState>());
        this->declare(register_terminal_commands, register_chat_commands);
    }

    // Closes what a test left open so no child outlives it.
    void close_open_terminals() {
        std::vector<std::string> ids;
        if (auto r = states->template get<TerminalState>().inner.lock())
            for (auto& [id, s] : (*r)->sessions) ids.push_back(id);
        for (auto& id : ids) call("close_terminal", Json{{"id", id}});
    }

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
