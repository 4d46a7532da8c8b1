// Many terminals opened and closed through the commands leave no process, thread or descriptor
// behind, and each sends exactly one "pty-exit".
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "chat/chat.hpp"
#include "helpers.hpp"
#include "lib/command.hpp"
#include "terminal/commands.hpp"
#include "terminal/manager.hpp"

using namespace moriv;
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
        std::string stat = moriv::termtest::read_proc_stat(entry.path() / "stat");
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

// Keeps per terminal only what the test asks about, so flooding terminals stay cheap to record.
// It takes each output at once, as a page that keeps up: a page that falls behind has its reads
// joined by the coalescing timer, a thread that lives for the whole process and is no leak.
class LoadSink : public EventSink {
public:
    void keep_up(TerminalState* terminals) { keep_up_ = terminals; }
    struct Seen {
        std::string tail;  // the last bytes of output, for a marker cut between two chunks
        bool ready = false;
        int exits = 0;
        bool after_exit = false;  // an event came after the exit
    };
    void emit(std::string_view event, Json payload) override {
        if (keep_up_ && event == "pty-output")
            ack_pty_output(payload["id"].get<std::string>(), utf16_length(payload["data"].get<std::string>()),
                           *keep_up_);
        {
            std::lock_guard<std::mutex> l(m_);
            Seen& s = seen_[payload["id"].get<std::string>()];
            if (s.exits > 0) s.after_exit = true;
            if (event == "pty-exit") ++s.exits;
            if (event == "pty-output") {
                s.tail += payload["data"].get<std::string>();
                if (s.tail.find("READY") != std::string::npos) s.ready = true;
                if (s.tail.size() > 8) s.tail.erase(0, s.tail.size() - 8);
            }
        }
        cv_.notify_all();
    }
    bool wait(const std::string& id, bool Seen::* flag) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return seen_[id].*flag; });
    }
    bool wait_exit(const std::string& id) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return seen_[id].exits > 0; });
    }
    std::map<std::string, Seen> seen() {
        std::lock_guard<std::mutex> l(m_);
        return seen_;
    }

private:
    std::atomic<TerminalState*> keep_up_{nullptr};
    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, Seen> seen_;
};

struct LoadFixture : termtest::TerminalCommandsFixture<LoadSink> {
    void SetUp() override {
        TerminalCommandsFixture::SetUp();
        sink->keep_up(&states->get<TerminalState>());
    }
};

// How each terminal of a round is doing when it is closed.
enum class AtClose { Idle, Exited, Busy };

TEST_F(LoadFixture, FiftyTerminalsInALoopLeaveNothingBehind) {
    constexpr int kTerminals = 50;
    // A first terminal sets up what lives for the whole process (patterns, logger), so it is
    // not counted as a leak.
    std::string warm = spawn_sh();
    write(warm, "echo \"R\"\"EADY\"\n");
    ASSERT_TRUE(sink->wait(warm, &LoadSink::Seen::ready));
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
            // The echoed input never reads READY; only the command's output does.
            if (mode == AtClose::Busy) write(id, "while :; do echo \"R\"\"EADY\"; done\n");
            else write(id, "echo \"R\"\"EADY\"\n");
        }
        for (const auto& id : ids) ASSERT_TRUE(sink->wait(id, &LoadSink::Seen::ready)) << id;
        if (mode == AtClose::Exited) {
            for (const auto& id : ids) write(id, "exit\n");
            for (const auto& id : ids) ASSERT_TRUE(sink->wait_exit(id)) << id;
        }
        for (const auto& id : ids) EXPECT_EQ(call("close_terminal", Json{{"id", id}}), Answer(Json(nullptr)));
        // Closing waits for the reader: every terminal of the round has sent its exit by now.
        auto seen = sink->seen();
        for (const auto& id : ids) EXPECT_EQ(seen[id].exits, 1) << id;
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

    auto seen = sink->seen();
    ASSERT_EQ(seen.size(), all.size());
    for (const auto& id : all) {
        EXPECT_EQ(seen[id].exits, 1) << id;
        EXPECT_FALSE(seen[id].after_exit) << "nothing after the exit of " << id;
    }
}

}  // namespace
