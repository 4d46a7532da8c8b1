// Many terminals opened and closed through the commands leave no process, thread or descriptor
// behind, and each sends exactly one "pty-exit".
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "chat/chat.hpp"
#include "lib/command.hpp"
#include "terminal/commands.hpp"
#include "terminal/manager.hpp"
#include "helpers.hpp"

using namespace moriv;
using moriv::termtest::CapturingSink;
using moriv::termtest::eventually;

namespace {

std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Our children, zombies included: every process whose parent is this one.
std::size_t children() {
    std::string me = std::to_string(::getpid());
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == me) ++n;
    }
    return n;
}

struct Usage {
    std::size_t fds, threads, kids;
};
Usage usage() { return {entries("/proc/self/fd"), entries("/proc/self/task"), children()}; }

struct LoadFixture : ::testing::Test {
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> reg;
    termtest::TempDir dir;

    void SetUp() override {
        states->manage(std::make_shared<TerminalState>());
        states->manage(std::make_shared<ChatStateInner>());
        reg = std::make_unique<CommandRegistry>(states, AppHandle(sink), inline_executors());
        register_terminal_commands(*reg);
    }
    Answer call(const std::string& name, Json args) {
        std::optional<Answer> got;
        EXPECT_TRUE(reg->dispatch(name, std::move(args), [&](Answer a) { got = std::move(a); }));
        return got.value_or(std::unexpected(std::string("no answer")));
    }
    std::string spawn_sh() {
        auto a = call("spawn_terminal", Json{{"command", nullptr}, {"cwd", dir.path().string()}, {"shell", "/bin/sh"}});
        EXPECT_TRUE(a.has_value()) << a.error();
        return a ? a->get<std::string>() : "";
    }
    void write(const std::string& id, const std::string& data) { call("write_to_pty", Json{{"id", id}, {"data", data}}); }
};

// How each terminal of a round is doing when it is closed.
enum class AtClose { Idle, Exited, Busy };

}  // namespace

TEST_F(LoadFixture, FiftyTerminalsInALoopLeaveNothingBehind) {
    constexpr int kTerminals = 50;
    // A first terminal sets up what lives for the whole process (patterns, logger), so it is
    // not counted as a leak.
    std::string warm = spawn_sh();
    write(warm, "echo warm\n");
    ASSERT_TRUE(sink->wait_for_output(warm, "warm"));
    call("close_terminal", Json{{"id", warm}});
    Usage before;
    ASSERT_TRUE(eventually([&] {
        before = usage();
        return before.kids == 0;
    })) << "children left by earlier tests";

    std::vector<std::string> all{warm};
    for (AtClose mode : {AtClose::Idle, AtClose::Exited, AtClose::Busy}) {
        std::vector<std::string> ids;
        for (int i = 0; i < kTerminals; ++i) ids.push_back(spawn_sh());
        for (const auto& id : ids) {
            if (mode == AtClose::Busy) write(id, "echo go; while :; do echo flood-flood-flood; done\n");
            else write(id, "echo \"R\"\"EADY\"\n");
        }
        for (const auto& id : ids) {
            if (mode == AtClose::Busy) ASSERT_TRUE(sink->wait_for_output(id, "flood-flood")) << id;
            else ASSERT_TRUE(sink->wait_for_output(id, "READY")) << id;
        }
        if (mode == AtClose::Exited) {
            for (const auto& id : ids) write(id, "exit\n");
            for (const auto& id : ids) ASSERT_TRUE(sink->wait_for_event("pty-exit", id)) << id;
        }
        for (const auto& id : ids) EXPECT_EQ(call("close_terminal", Json{{"id", id}}), Answer(Json(nullptr)));
        // Closing waits for the reader: every terminal of the round has sent its exit by now.
        auto events = sink->events();
        for (const auto& id : ids) EXPECT_TRUE(CapturingSink::has(events, "pty-exit", id)) << id;
        all.insert(all.end(), ids.begin(), ids.end());
    }
    EXPECT_TRUE(states->get<TerminalState>().inner.lock().value()->sessions.empty());

    // Reader and reaper threads end by themselves shortly after; children are reaped in the background.
    Usage after;
    bool settled = eventually([&] {
        after = usage();
        return after.fds <= before.fds && after.threads <= before.threads && after.kids == 0;
    });
    EXPECT_TRUE(settled) << "descriptors " << before.fds << " -> " << after.fds << ", threads " << before.threads
                         << " -> " << after.threads << ", children " << after.kids;

    std::map<std::string, int> exits;
    std::map<std::string, std::size_t> last_event;
    auto events = sink->events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string id = events[i].payload["id"];
        if (events[i].name == "pty-exit") ++exits[id];
        last_event[id] = i;
    }
    ASSERT_EQ(exits.size(), all.size());
    for (const auto& id : all) {
        EXPECT_EQ(exits[id], 1) << id;
        EXPECT_EQ(events[last_event[id]].name, "pty-exit") << "nothing after the exit of " << id;
    }
}
