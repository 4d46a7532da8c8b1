// Children that run beside us, against real processes and their real process groups.
#include <gtest/gtest.h>
#include <signal.h>

#include <mutex>
#include <string>

#include "platform/process.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

using namespace moriv::platform;
using moriv::test::eventually;
using moriv::test::live_group_members;
using moriv::test::TempDir;
using namespace std::chrono_literals;
using Stream = ChildProcess::Stream;

namespace {

// What the child's thread handed over, per stream.
struct Capture {
    std::mutex m;
    std::string out, err;
    int out_closed = 0, err_closed = 0;

    ChildProcess::Handlers handlers() {
        return {[this](Stream s, std::string_view chunk) {
                    std::lock_guard l(m);
                    (s == Stream::Out ? out : err).append(chunk);
                },
                [this](Stream s) {
                    std::lock_guard l(m);
                    ++(s == Stream::Out ? out_closed : err_closed);
                }};
    }
    std::string text(Stream s) {
        std::lock_guard l(m);
        return s == Stream::Out ? out : err;
    }
};

std::unique_ptr<ChildProcess> start(const ProcessOptions& options, Capture& capture) {
    auto child = ChildProcess::start(options, capture.handlers());
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message());
    return child ? std::move(*child) : nullptr;
}

// Alive and not a zombie.
bool running(pid_t pid) {
    std::string stat = moriv::test::read_proc_stat("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && stat.substr(close + 2, 1) != "Z";
}

}  // namespace

TEST(ChildProcess, PipedOutputEnvironmentAndFolder) {
    TempDir dir;
    ::setenv("MORIV_CHILD_TEST_INHERITED", "kept", 1);
    Capture c;
    auto child = start({.argv = {"sh", "-c",
                                 "pwd; printf '%s,%s' \"$MORIV_CHILD_TEST_INHERITED\" \"$A\" >&2; "
                                 "head -c 300000 /dev/zero | tr '\\0' x"},
                        .cwd = dir.path(),
                        .env = {{"A", "one two"}}},
                       c);
    ::unsetenv("MORIV_CHILD_TEST_INHERITED");
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return child->finished(); }));
    const std::string folder = std::filesystem::canonical(dir.path()).string() + "\n";
    std::string out = c.text(Stream::Out);
    EXPECT_EQ(out.substr(0, folder.size()), folder);
    EXPECT_EQ(out.size(), folder.size() + 300000);
    EXPECT_EQ(c.text(Stream::Err), "kept,one two");
    EXPECT_EQ(c.out_closed, 1);
    EXPECT_EQ(c.err_closed, 1);
    // Reaped by its thread: no zombie is left behind.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child->pid())));
}

TEST(ChildProcess, StartFailuresAreErrors) {
    TempDir dir;
    Capture c;
    struct Case {
        ProcessOptions options;
        int err;
    } cases[] = {{{.argv = {"moriv-no-such-program-xyz"}}, ENOENT},
                 {{.argv = {"true"}, .cwd = dir / "absent"}, ENOENT},
                 {{}, EINVAL}};
    for (const auto& [options, err] : cases) {
        auto child = ChildProcess::start(options, c.handlers());
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().value(), err);
    }
}

// The stop reaches every member of the group: a TERM first, which a child may answer, and a
// KILL after the grace for one that does not end.
TEST(ChildProcess, StopEndsTheWholeGroupWithAGrace) {
    struct Case {
        const char* script;
        const char* said;  // on stdout by the time the group is gone
    } cases[] = {
        {"trap 'echo bye; exit 0' TERM; sleep 30 & echo started; wait", "started\nbye\n"},
        {"trap '' TERM; sleep 30 & echo started; wait; wait", "started\n"},
    };
    for (const auto& [script, said] : cases) {
        Capture c;
        auto child = start({.argv = {"sh", "-c", script}}, c);
        ASSERT_TRUE(child);
        ASSERT_TRUE(eventually([&] { return c.text(Stream::Out) == "started\n"; })) << script;
        const int pgid = child->pid();
        EXPECT_EQ(live_group_members(pgid), 2) << script;
        child->stop_and_wait(300ms);
        EXPECT_TRUE(child->finished()) << script;
        EXPECT_EQ(live_group_members(pgid), 0) << script;
        EXPECT_EQ(c.text(Stream::Out), said) << script;
        // A second stop has nothing left to do.
        child->stop(0ms);
    }
}

TEST(ChildProcess, StopReachesMembersThatOutliveTheLeader) {
    Capture c;
    // The leader ends at once; its member closed the pipes and ignores TERM.
    auto child = start({.argv = {"sh", "-c", "(trap '' TERM; exec >&- 2>&- ; sleep 30) & echo $!"}}, c);
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return child->finished(); }));
    const pid_t member = static_cast<pid_t>(std::stol(c.text(Stream::Out)));
    EXPECT_TRUE(running(member));
    child->stop_and_wait(100ms);
    EXPECT_TRUE(eventually([&] { return !running(member); }));
    EXPECT_EQ(live_group_members(child->pid()), 0);
}

// A process that left the group keeps the pipes open for good: the stop still ends the thread.
TEST(ChildProcess, StopIsNotHeldByAProcessOutsideTheGroup) {
    Capture c;
    auto child = start({.argv = {"sh", "-c", "setsid sleep 30 & echo $!"}}, c);
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return c.text(Stream::Out).ends_with("\n"); }));
    const pid_t outsider = static_cast<pid_t>(std::stol(c.text(Stream::Out)));
    ASSERT_TRUE(eventually([&] { return live_group_members(child->pid()) == 0; }));
    EXPECT_FALSE(child->finished());  // the pipes are still open
    child->stop_and_wait(100ms);
    EXPECT_TRUE(child->finished());
    EXPECT_EQ(c.out_closed, 1);
    EXPECT_TRUE(running(outsider)) << "not ours to stop";
    ::kill(outsider, SIGKILL);
}

TEST(ChildProcess, DestroyingKillsWhatIsLeftAndEndsTheThread) {
    Capture c;
    pid_t pgid = 0;
    {
        auto child = start({.argv = {"sh", "-c", "trap '' TERM; echo up; sleep 30"}}, c);
        ASSERT_TRUE(child);
        ASSERT_TRUE(eventually([&] { return c.text(Stream::Out) == "up\n"; }));
        pgid = child->pid();
    }
    EXPECT_EQ(live_group_members(pgid), 0);
    EXPECT_EQ(c.out_closed, 1);
    EXPECT_EQ(c.err_closed, 1);
}

TEST(ChildProcess, OneEnvironmentBuilderAndPathSearch) {
    ::setenv("MORIV_ENV_TEST_A", "ours", 1);
    auto env =
        environment_with({{"MORIV_ENV_TEST_A", "replaced"}, {"MORIV_ENV_TEST_B", "1"}, {"MORIV_ENV_TEST_B", "2"}});
    ::unsetenv("MORIV_ENV_TEST_A");
    std::size_t a_at = env.size(), b_count = 0;
    for (std::size_t i = 0; i < env.size(); ++i) {
        if (env[i].first == "MORIV_ENV_TEST_A") {
            EXPECT_EQ(a_at, env.size()) << "twice";
            a_at = i;
            EXPECT_EQ(env[i].second, "replaced");
        }
        if (env[i].first == "MORIV_ENV_TEST_B") {
            ++b_count;
            EXPECT_EQ(env[i].second, "2");
            EXPECT_EQ(i, env.size() - 1);  // added at the end, once, the later value winning
        }
    }
    EXPECT_LT(a_at, env.size() - 1);  // replaced where it was
    EXPECT_EQ(b_count, 1u);

    TempDir dir;
    moriv::test::write_bytes(dir / "tool", "#!/bin/sh\n");
    std::filesystem::create_directory(dir / "sub");
    // Only a file that may not be run: EACCES; nothing at all: ENOENT.
    EXPECT_EQ(search_path("tool", dir.str()).error(), EACCES);
    EXPECT_EQ(search_path("tool", (dir / "sub").string()).error(), ENOENT);
    std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    EXPECT_EQ(search_path("tool", (dir / "sub").string() + ":" + dir.str()), dir / "tool");
    // An empty entry is the current folder, unless told to skip it.
    auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto with_current = search_path("tool", "/moriv-absent:");
    auto without = search_path("tool", "/moriv-absent:", false);
    std::filesystem::current_path(here);
    EXPECT_EQ(with_current, std::filesystem::path(".") / "tool");
    EXPECT_FALSE(without);
}
