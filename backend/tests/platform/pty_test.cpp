// The pseudo-terminal layer against real terminals and real children.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "lib/work_queue.hpp"
#include "platform/pty.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

using namespace moriv;
using namespace moriv::platform;
using moriv::test::eventually;
using moriv::test::live_group_members;
using moriv::test::thread_count;

namespace {

// What a test keeps of a running child. Dropping the master hangs up the terminal, so it is held
// here even for tests that only read.
struct Started {
    PtyMaster master;
    PtyReader reader;
    int pid;
};

// Runs a shell script on a new terminal of 24 rows and 80 columns. Only the id of the child is
// kept: its handle is dropped on return, which neither stops the child nor leaves it unreaped.
Started start(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {}) {
    auto pair = open_pty({24, 80, 0, 0});
    EXPECT_TRUE(pair.has_value());
    PtyCommand cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", script};
    cmd.env = std::move(env);
    auto child = pair->slave.spawn(cmd, WorkPool::shared().io());
    EXPECT_TRUE(child.has_value()) << child.error();
    { PtySlave gone = std::move(pair->slave); }
    // Our own copy of the slave side is closed by now. While it stayed open the terminal would not
    // end with the child, and reading to the end would block for good.
    auto reader = pair->master.clone_reader();
    EXPECT_TRUE(reader.has_value());
    return Started{std::move(pair->master), std::move(*reader), child->pid()};
}

// Everything the child prints until its terminal ends.
std::string read_all(PtyReader& r) {
    // Whatever the reason for the end of reading, the loop stops and the text gathered so far is
    // returned.
    std::string out;
    std::array<char, 4096> buf;
    while (auto n = r.read(buf)) out.append(buf.data(), *n);
    return out;
}

}  // namespace

TEST(PtyTest, ChildLeadsItsOwnSessionOnTheTerminal) {
    // Fields 5 and 6 of stat are the process group and the session. The shell fills in $$ before
    // cut starts, so the line read is the shell's own and not that of cut.
    auto s = start("echo pid=$$; cut -d' ' -f5,6 /proc/$$/stat; tty; echo TERM=$TERM X=$X");
    std::string out = read_all(s.reader);
    std::string pid = std::to_string(s.pid);
    EXPECT_NE(out.find("pid=" + pid), std::string::npos) << out;
    EXPECT_NE(out.find(pid + " " + pid), std::string::npos) << "group and session are the child's: " << out;
    EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;
    EXPECT_NE(out.find("TERM=xterm-256color X="), std::string::npos) << out;

    // When a variable is given twice, the later value wins.
    auto withx = start("echo X=$X", {{"X", "1"}, {"X", "2"}});
    EXPECT_NE(read_all(withx.reader).find("X=2"), std::string::npos);
}

TEST(PtyTest, DescriptorsDoNotLeakIntoChildren) {
    // Even a descriptor opened without close-on-exec by someone else stays out of the child.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    auto s = start("ls /proc/self/fd | tr '\\n' ' '");
    std::string out = read_all(s.reader);
    ::close(leaky);
    // ls opens the folder it lists as the lowest free descriptor. With just the terminal on 0 to 2
    // that is 3, so the list reads 0 to 3.
    EXPECT_NE(out.find("0 1 2 3 "), std::string::npos) << out;
    EXPECT_EQ(out.find("0 1 2 3 4"), std::string::npos) << out;
}

TEST(PtyTest, FailedStartsGiveTheReason) {
    test::TempDir dir;
    auto not_exec = dir.path() / "plain.txt";
    std::ofstream(not_exec) << "x";
    struct Case {
        std::string program;
        std::optional<std::string> path;
        std::string error;
    };
    // Each row holds the program, the child's PATH if one is set, and the exact message. A bare
    // name found nowhere reports the PATH that was searched; one that is found but may not be run
    // reports the system's error, as a full path does.
    const std::vector<Case> cases = {
        {"/nonexistent/program", std::nullopt, "/nonexistent/program: No such file or directory (os error 2)"},
        // A bare name says where it was looked for: the child's own PATH.
        {"moriv-no-such-program-anywhere", dir.str() + ":/bin",
         "moriv-no-such-program-anywhere was not found on PATH (" + dir.str() + ":/bin)"},
        {"", std::nullopt, ": No such file or directory (os error 2)"},
        {not_exec.string(), std::nullopt, not_exec.string() + ": Permission denied (os error 13)"},
        {"plain.txt", dir.str(), "plain.txt: Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        auto pair = open_pty({24, 80, 0, 0});
        ASSERT_TRUE(pair.has_value());
        PtyCommand cmd;
        cmd.program = c.program;
        if (c.path) cmd.set_env("PATH", *c.path);
        auto child = pair->slave.spawn(cmd, WorkPool::shared().io());
        ASSERT_FALSE(child.has_value()) << c.program;
        EXPECT_EQ(child.error(), c.error);
    }
}

TEST(PtyTest, ResizeReachesTheChild) {
    auto pair = open_pty({24, 80, 0, 0});
    ASSERT_TRUE(pair.has_value());
    // The size changes before the child starts, so stty prints the new rows and columns, "40 132",
    // without any race against a resize signal.
    ASSERT_TRUE(pair->master.resize({40, 132, 0, 0}).has_value());
    PtyCommand cmd;
    cmd.program = "stty";
    cmd.arg("size");
    ASSERT_TRUE(pair->slave.spawn(cmd, WorkPool::shared().io()).has_value());
    { PtySlave gone = std::move(pair->slave); }
    auto reader = pair->master.clone_reader();
    EXPECT_NE(read_all(*reader).find("40 132"), std::string::npos);
}

TEST(PtyTest, ReleasingTheMasterHangsUpTheWholeGroupAndWakesTheReader) {
    // A background member that ignores nothing and a shell waiting on it.
    auto s = start("sleep 1000 & echo started; wait");
    std::array<char, 256> buf;
    std::string out;
    // A read may return any part of the output, so the pieces are gathered until the whole word is
    // there. It also shows that the script is running before the terminal is released.
    while (out.find("started") == std::string::npos) {
        auto n = s.reader.read(buf);
        ASSERT_TRUE(n.has_value());
        out.append(buf.data(), *n);
    }
    // The shell and its sleep: a shell without job control keeps background commands in its own
    // group.
    ASSERT_TRUE(eventually([&] { return live_group_members(s.pid) == 2; }));

    // The flag is atomic because it is polled while the thread runs. The reason for the end is a
    // plain value and may be read only after the join.
    std::atomic<bool> finished{false};
    std::optional<PtyReadEnd> end;
    std::thread t([&] {
        while (true) {
            auto n = s.reader.read(buf);
            if (!n) {
                end = n.error();
                break;
            }
        }
        finished = true;
    });
    // The thread may be blocked in a read at this point. Releasing has to wake it with Closed,
    // although the child wrote nothing more.
    s.master.release();
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
    t.join();
    EXPECT_EQ(end, PtyReadEnd::Closed);
    EXPECT_TRUE(eventually([&] { return live_group_members(s.pid) == 0; }));
}

TEST(PtyTest, InterruptedReadsAreRetried) {
    struct sigaction sa{};
    // The handler does nothing but has to exist: the default action of SIGUSR1 would end the test
    // program, and an ignored signal would not interrupt a read.
    sa.sa_handler = [](int) {};
    sa.sa_flags = 0;  // no SA_RESTART: blocking calls see EINTR
    struct sigaction old{};
    ::sigaction(SIGUSR1, &sa, &old);

    auto s = start("read line; echo got-$line");
    auto writer = s.master.take_writer();
    ASSERT_TRUE(writer.has_value());
    std::string out;
    std::atomic<bool> reading{true};
    std::thread t([&] {
        std::array<char, 256> buf;
        while (auto n = s.reader.read(buf)) out.append(buf.data(), *n);
        reading = false;
    });
    // The child prints nothing until it gets a line, so the reader sits in its read while up to 20
    // signals, 5 ms apart, are sent to that very thread. A read that gave up on one would clear
    // the flag and end this loop early.
    for (int i = 0; i < 20 && reading; ++i) {
        ::pthread_kill(t.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Sent only after the signals. The child answers and exits, which ends the reader's loop.
    ASSERT_TRUE(writer->write_all("x\n").has_value());
    ASSERT_TRUE(eventually([&] { return !reading.load(); }));
    t.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    // The terminal may echo the typed "x" too, so the search is for the child's own answer.
    EXPECT_NE(out.find("got-x"), std::string::npos) << out;
}

TEST(PtyTest, WriterTakenOnceAndStopsWhenReleased) {
    auto s = start("sleep 1000");
    auto w = s.master.take_writer();
    ASSERT_TRUE(w.has_value());
    // A master gives out its writer once; a second request fails even while the first writer is in
    // use.
    EXPECT_FALSE(s.master.take_writer().has_value());
    // The child never reads: the terminal's input buffer fills and the write waits until release.
    std::atomic<bool> returned{false};
    std::thread t([&] {
        std::string big(1 << 20, 'a');
        auto r = w->write_all(big);
        EXPECT_FALSE(r.has_value());
        returned = true;
    });
    // The release may come before the write begins or while it waits. Both must end in an error,
    // so the test needs no delay here.
    s.master.release();
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    t.join();
    EXPECT_TRUE(w->closed());
}

TEST(PtyTest, WriteNowTakesWhatFitsWithoutWaitingAndFailsOnceReleased) {
    auto s = start("sleep 1000");
    auto w = s.master.take_writer();
    ASSERT_TRUE(w.has_value());
    // The child never reads: a megabyte does not fit, and the call still returns.
    std::string big(1 << 20, 'a');
    auto first = w->write_now(big);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_GT(*first, 0u);
    EXPECT_LT(*first, big.size());
    // A full terminal is a success with 0 bytes taken, which a caller can tell from the error that
    // follows a release.
    auto full = w->write_now("b");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, 0u) << "a full terminal took more";
    s.master.release();
    EXPECT_FALSE(w->write_now("c").has_value());
}

namespace {

// Waits, bounded, until the child's wait on the pool has reaped it.
bool reaped(PtyChild& child) {
    struct Heard {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared with the callback, which may still run after the wait below has given up. Locals
    // captured by reference would be gone by then.
    auto heard = std::make_shared<Heard>();
    child.on_exit([heard] {
        std::lock_guard l(heard->m);
        heard->done = true;
        heard->cv.notify_all();
    });
    std::unique_lock l(heard->m);
    // The condition is checked before waiting, so an exit reported earlier is not missed. After
    // ten seconds without one the result is false.
    return heard->cv.wait_for(l, std::chrono::seconds(10), [&] { return heard->done; });
}

}  // namespace

TEST(PtyTest, ExitStatusAndSignalsAreReported) {
    struct Case {
        std::string script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}, {"kill -KILL $$", 128 + SIGKILL}};
    for (const auto& c : cases) {
        auto pair = open_pty({24, 80, 0, 0});
        ASSERT_TRUE(pair.has_value());
        PtyCommand cmd;
        cmd.program = "/bin/sh";
        cmd.args = {"-c", c.script};
        auto child = pair->slave.spawn(cmd, WorkPool::shared().io());
        ASSERT_TRUE(child.has_value()) << child.error();
        // The pair lives until the end of the round, so the terminal is not hung up while the
        // script is still on its way to its own exit status. The status is read only once the
        // child has been reaped.
        ASSERT_TRUE(reaped(*child)) << c.script;
        EXPECT_TRUE(child->exited());
        EXPECT_EQ(child->exit_status(), c.status) << c.script;
    }
}

// Each child is waited for on the pool, not by a thread of its own; dropped handles and hung-up
// terminals still leave no zombie.
TEST(PtyTest, ChildrenAreReapedWithoutAThreadEach) {
    WorkPool::shared().post([] {});  // the pool's threads are there before the count
    const int before = thread_count();
    std::vector<PtyMaster> masters;
    std::vector<int> pids;
    for (int i = 0; i < 20; ++i) {
        auto pair = open_pty({24, 80, 0, 0});
        ASSERT_TRUE(pair.has_value());
        PtyCommand cmd;
        cmd.program = "/bin/sh";
        cmd.args = {"-c", "read line"};
        auto child = pair->slave.spawn(cmd, WorkPool::shared().io());
        ASSERT_TRUE(child.has_value()) << child.error();
        pids.push_back(child->pid());
        // Only the master is kept, since dropping it would hang up the child. The slave and the
        // child's handle go at the end of each round.
        masters.push_back(std::move(pair->master));
    }  // the handles are gone; the children still wait for a line
    EXPECT_TRUE(eventually([&] { return live_group_members(pids.back()) == 1; }));
    // A thread for each child would add 20; the margin of 2 allows for a few started for other
    // reasons.
    EXPECT_LE(thread_count(), before + 2) << "threads before: " << before;
    masters.clear();  // each terminal hangs up its child
    // A zombie keeps its entry in /proc, so the entry's absence shows that the child was reaped
    // and not merely killed.
    for (int pid : pids)
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }))
            << "child " << pid << " was not reaped";
}
