// Stopping a terminal or the chat whose child ignores the hang-up, on a real serial command
// thread: the stop answers once its exit event is out, the commands queued behind it are answered
// while the child is still being given its time, and the child's group is killed in the end.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "chat/chat.hpp"
#include "chat/commands.hpp"
#include "helpers.hpp"
#include "lib/command.hpp"
#include "lib/work_queue.hpp"
#include "terminal/commands.hpp"
#include "terminal/manager.hpp"

using namespace moriv;
using moriv::termtest::CapturingSink;
using moriv::termtest::eventually;
using moriv::termtest::live_group_members;

namespace {

// Prints its process id, then waits forever with the hang-up and terminate signals ignored (an
// ignored signal stays ignored across exec, so its `sleep` children ignore them too).
constexpr const char* kStubborn = "trap '' HUP TERM\necho \"P\"\"ID=$$\"\nwhile :; do sleep 1; done\n";

struct Reply {
    std::string label;
    Answer answer;
    bool stubborn_alive;  // whether the stubborn child's group still had members at that moment
    bool exit_sent;       // whether the stopped child's last event had been emitted by then
};

struct SerialStopFixture : ::testing::Test {
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<WorkQueue> commands;
    std::unique_ptr<CommandRegistry> reg;
    termtest::TempDir dir;
    std::optional<termtest::ScopedEnv> path;

    std::mutex m;
    std::condition_variable cv;
    std::vector<Reply> replies;
    std::atomic<int> stubborn_pid{0};
    std::function<bool()> exit_sent = [] { return false; };

    void SetUp() override {
        path.emplace("PATH", dir.path().string() + ":/usr/bin:/bin");
        states->manage(std::make_shared<TerminalState>());
        states->manage(std::make_shared<ChatState>());
        commands = std::make_unique<WorkQueue>("test-commands", 1);
        auto now = [](Task t) { t(); };
        Executors ex{now, [q = commands.get()](Task t) { q->post(std::move(t)); }, now};
        reg = std::make_unique<CommandRegistry>(states, AppHandle(sink), ex);
        register_terminal_commands(*reg);
        register_chat_commands(*reg);
    }
    void TearDown() override {
        std::vector<std::string> ids;
        if (auto r = states->get<TerminalState>().inner.lock())
            for (auto& [id, s] : (*r)->sessions) ids.push_back(id);
        for (auto& id : ids) send("teardown", "close_terminal", Json{{"id", id}});
        send("teardown", "chat_stop", Json::object());
        commands->shutdown();
    }

    // Queues a command; its answer is recorded in arrival order with what held at that moment.
    void send(const std::string& label, const std::string& name, Json args) {
        reg->dispatch(name, std::move(args), [this, label](Answer a) {
            bool alive = stubborn_pid > 0 && live_group_members(stubborn_pid) > 0;
            bool sent = exit_sent();
            {
                std::lock_guard<std::mutex> l(m);
                replies.push_back({label, std::move(a), alive, sent});
            }
            cv.notify_all();
        });
    }
    std::optional<Reply> reply(const std::string& label) {
        std::unique_lock<std::mutex> l(m);
        std::optional<Reply> found;
        cv.wait_for(l, std::chrono::seconds(10), [&] {
            for (auto& r : replies)
                if (r.label == label) found = r;
            return found.has_value();
        });
        return found;
    }
    std::size_t position(const std::string& label) {
        std::lock_guard<std::mutex> l(m);
        for (std::size_t i = 0; i < replies.size(); ++i)
            if (replies[i].label == label) return i;
        return replies.size();
    }
    // The process id the stubborn child printed, read from the given text source.
    int wait_pid(const std::function<std::string()>& text) {
        int pid = 0;
        eventually([&] {
            std::string t = text();
            auto at = t.find("PID=");
            if (at == std::string::npos || t.find('\n', at) == std::string::npos) return false;
            pid = std::stoi(t.substr(at + 4));
            return true;
        });
        return pid;
    }
};

std::string chat_text(const std::vector<termtest::Event>& ev) {
    std::string out;
    for (auto& e : ev)
        if (e.name == "chat-chunk") out += e.payload["content"].get<std::string>();
    return out;
}

TEST_F(SerialStopFixture, StoppingAStubbornChildHoldsUpNoCommandBehindIt) {
    struct Case {
        const char* what;
        std::function<void()> start;  // starts the stubborn child, answers recorded as "start"
        std::function<std::string()> text;
        const char* stop;
        Json stop_args;
        std::function<bool()> exit_sent;
    };
    auto s = dir.script("stubborn.sh", kStubborn);
    dir.script("gemini", kStubborn);
    const std::vector<Case> cases = {
        {"terminal", [&] { send("start", "spawn_terminal", Json{{"command", s.string()}}); },
         [&] { return sink->output_of("term-0"); }, "close_terminal", Json{{"id", "term-0"}},
         [&] { return CapturingSink::has(sink->events(), "pty-exit", "term-0"); }},
        {"chat", [&] { send("start", "chat_send", Json{{"provider", "gemini"}, {"prompt", "x"}, {"cwd", nullptr}}); },
         [&] { return chat_text(sink->events()); }, "chat_stop", Json::object(),
         [&] {
             for (auto& e : sink->events())
                 if (e.name == "chat-done") return true;
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        ASSERT_TRUE(reply("start").has_value());
        stubborn_pid = wait_pid(c.text);
        ASSERT_GT(stubborn_pid, 1);
        exit_sent = c.exit_sent;

        // The stop, then two commands behind it on the same serial thread that take the terminal
        // registry's lock. (Spawns and detection run beside it, on the runtime.)
        send("stop", c.stop, c.stop_args);
        send("resize", "resize_pty", Json{{"id", "term-9"}, {"cols", 100}, {"rows", 30}});
        send("write", "write_to_pty", Json{{"id", "term-9"}, {"data", "x"}});

        auto stop = reply("stop");
        auto resize = reply("resize");
        auto write = reply("write");
        ASSERT_TRUE(stop && resize && write);
        EXPECT_EQ(stop->answer, Answer(Json(nullptr)));
        EXPECT_TRUE(stop->exit_sent) << "the stop answers once the exit event is out";
        EXPECT_TRUE(resize->answer.has_value()) << resize->answer.error();
        EXPECT_TRUE(write->answer.has_value());
        EXPECT_LT(position("stop"), position("resize"));
        EXPECT_LT(position("resize"), position("write"));
        // Answered while the stopped child was still being given its time to end.
        EXPECT_TRUE(stop->stubborn_alive);
        EXPECT_TRUE(resize->stubborn_alive);
        EXPECT_TRUE(write->stubborn_alive);
        // In the end the group that ignored the hang-up is killed.
        int pid = stubborn_pid;
        EXPECT_TRUE(eventually([&] { return live_group_members(pid) == 0; }));

        std::lock_guard<std::mutex> l(m);
        replies.clear();
        stubborn_pid = 0;
        exit_sent = [] { return false; };
    }
}

}  // namespace
