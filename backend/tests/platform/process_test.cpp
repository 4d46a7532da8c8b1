/*
 * Runs real programs through the process runner and checks their output, exit status, time and
 * output limits and start errors. Most tests go through a helper that adds a deadline and reports
 * a failed start or a timeout as a test failure. Tests that expect a timeout or a failed start
 * call the runner directly. The children are ordinary tools such as sh, cat and head, so each test
 * depends on those being on the PATH.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

using namespace moriv::platform;
using moriv::test::TempDir;
using namespace std::chrono_literals;

namespace {

// The options are taken by value so that a missing timeout can be filled in; one set by the caller
// stays. When the start fails, the result carries status -1 and no output, so the caller's own
// checks can go on without reading an absent value.
ProcessOutput run_ok(ProcessOptions launch_args) {
    if (launch_args.timeout.count() == 0) launch_args.timeout = 20s;  // a broken runner fails instead of hanging
    auto r = run_process(launch_args);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    if (!r) return {-1, false, {}, {}};
    EXPECT_FALSE(r->timed_out);
    return *r;
}

// "Z" for a zombie, "" when the process is gone.
std::string proc_state(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return "";
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. The state follows the last ')' and one space: "12 (sleep) S 1" gives "S".
    auto close = line.rfind(')');
    return close == std::string::npos ? "" : line.substr(close + 2, 1);
}

}  // namespace

TEST(Process, ArgumentsReachTheChildVerbatim) {
    // No shell stands between, so "$HOME" and "*" must come out unexpanded. printf repeats its
    // format for each argument, and the '|' shows where each one ended.
    auto r = run_ok({.argv = {"printf", "%s|", "a b", "$HOME", "it's", "--", "*"}});
    EXPECT_EQ(r.out, "a b|$HOME|it's|--|*|");
    EXPECT_EQ(r.status, 0);
}

TEST(Process, ExitStatusAndSignals) {
    struct Case {
        std::string script;
        // A child ended by a signal reports 128 plus the signal's number, as shells do: 143 for
        // SIGTERM (15), 137 for SIGKILL (9).
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}, {"kill -KILL $$", 128 + SIGKILL}};
    for (const auto& c : cases) {
        auto r = run_ok({.argv = {"sh", "-c", c.script}});
        EXPECT_EQ(r.status, c.status) << c.script;
    }
}

TEST(Process, ChattyChildOnBothStreamsDoesNotDeadlock) {
    // Far beyond a pipe's buffer on both streams at once.
    auto r = run_ok({.argv = {"sh", "-c", "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; echo done >&2"}});
    EXPECT_EQ(r.out.size(), 2000000u);
    // The 3000000 zero bytes and the five of "done\n", which is written last and so shows that
    // nothing was cut off.
    EXPECT_EQ(r.err.size(), 3000005u);
    EXPECT_EQ(r.err.substr(r.err.size() - 5), "done\n");
}

TEST(Process, StandardInput) {
    std::string big(500000, 'x');
    auto fed = run_ok({.argv = {"cat"}, .stdin_data = big});
    EXPECT_EQ(fed.out, big);
    auto none = run_ok({.argv = {"cat"}});  // /dev/null: end of file at once
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.status, 0);
    // A child that never reads its input must not hurt us (no SIGPIPE, no hang).
    auto ignored = run_ok({.argv = {"true"}, .stdin_data = std::string(1 << 20, 'y')});
    EXPECT_EQ(ignored.status, 0);
}

TEST(Process, WorkingDirectoryAndEnvironment) {
    TempDir dir;
    auto r = run_ok({.argv = {"pwd"}, .cwd = dir.path()});
    // The temporary folder may be reached through a symbolic link, so the resolved path is
    // compared.
    EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\n");

    ::setenv("MORIV_PROCESS_TEST_INHERITED", "kept", 1);
    // The given variables are laid over the inherited ones: the inherited one stays, A is added
    // and HOME is replaced.
    auto e = run_ok({.argv = {"sh", "-c", "printf '%s,%s,%s' \"$MORIV_PROCESS_TEST_INHERITED\" \"$A\" \"$HOME\""},
                     .env = {{"A", "one two"}, {"HOME", "/override"}}});
    EXPECT_EQ(e.out, "kept,one two,/override");
    ::unsetenv("MORIV_PROCESS_TEST_INHERITED");
}

TEST(Process, StartFailuresAreErrors) {
    TempDir dir;
    // A program that cannot be run or a folder that cannot be entered must come back as the
    // system's error, not as an exit status that looks like the child's own.
    auto missing_program = run_process({.argv = {"moriv-no-such-program-xyz"}});
    ASSERT_FALSE(missing_program);
    EXPECT_EQ(missing_program.error().value(), ENOENT);

    auto missing_cwd = run_process({.argv = {"true"}, .cwd = dir / "absent"});
    ASSERT_FALSE(missing_cwd);
    EXPECT_EQ(missing_cwd.error().value(), ENOENT);

    moriv::test::write_bytes(dir / "not-exec", "#!/bin/sh\n");
    auto not_exec = run_process({.argv = {(dir / "not-exec").string()}});
    ASSERT_FALSE(not_exec);
    EXPECT_EQ(not_exec.error().value(), EACCES);

    EXPECT_FALSE(run_process({}));
}

TEST(Process, ChildRunsInItsOwnSessionAndGroup) {
    // cat is started without a shell, so /proc/self/stat describes the very process the runner
    // made.
    auto r = run_ok({.argv = {"cat", "/proc/self/stat"}});
    std::istringstream fields(r.out.substr(r.out.rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    fields >> state >> ppid >> pgrp >> session;
    // stol stops at the first space, which leaves the leading process id.
    long pid = std::stol(r.out);
    EXPECT_EQ(ppid, ::getpid());
    EXPECT_EQ(pgrp, pid);
    EXPECT_EQ(session, pid);
}

TEST(Process, OurDescriptorsDoNotLeakIntoTheChild) {
    int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    // 0 to 2 are open in the child anyway, so a leak could not be told apart there.
    ASSERT_GE(leaked, 3);
    auto r = run_ok({.argv = {"ls", "/proc/self/fd"}});
    ::close(leaked);
    std::istringstream names(r.out);
    std::vector<int> fds;
    for (std::string n; names >> n;) fds.push_back(std::stoi(n));
    // 0..2 and the one descriptor ls opens to read the folder; a leak would add one more.
    EXPECT_LE(fds.size(), 4u) << r.out;
    for (int fd : {0, 1, 2}) EXPECT_NE(std::find(fds.begin(), fds.end(), fd), fds.end());
}

TEST(Process, TimeoutKillsTheWholeGroup) {
    // The shell prints the id of its background sleep before it waits, and that output must
    // survive the timeout. Both share one group; with only the shell killed, the sleep would live
    // on and hold the output pipe open.
    auto r = run_process({.argv = {"sh", "-c", "sleep 30 & echo $!; wait"}, .timeout = 300ms});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->status, 128 + SIGKILL);
    pid_t background = static_cast<pid_t>(std::stol(r->out));
    // The orphaned sleep is killed with the group; its reaping by init is not ours to wait for.
    std::string state;
    EXPECT_TRUE(moriv::test::eventually(
        [&] {
            state = proc_state(background);
            return state == "" || state == "Z";
        },
        2s))
        << state;
}

TEST(Process, TimeoutHoldsForAChildThatClosedItsOutput) {
    // Both outputs end at once while the child lives on. The time limit therefore has to cover the
    // wait for the exit too, not just the reading.
    auto r = run_process({.argv = {"sh", "-c", "exec >&- 2>&-; sleep 30"}, .timeout = 300ms});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->status, 128 + SIGKILL);
}

TEST(Process, OutputPastTheBoundStopsTheChild) {
    const std::size_t bound = 1 << 20;
    for (bool on_err : {false, true}) {
        // yes never ends by itself, so only the bound can stop it before the helper's 20 seconds
        // are up.
        auto r = run_ok({.argv = {"sh", "-c", on_err ? "yes >&2" : "yes"}, .max_output = bound});
        EXPECT_TRUE(r.too_large) << on_err;
        EXPECT_EQ(r.status, 128 + SIGKILL) << on_err;
        EXPECT_EQ((on_err ? r.err : r.out).size(), bound) << on_err;
    }
    // Output of exactly the bound is still whole; it takes more than that to count as too large.
    auto whole = run_ok({.argv = {"head", "-c", std::to_string(bound), "/dev/zero"}, .max_output = bound});
    EXPECT_FALSE(whole.too_large);
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out.size(), bound);
}

TEST(Process, FindOnPath) {
    TempDir dir;
    auto sh = find_on_path("sh");
    ASSERT_TRUE(sh);
    EXPECT_TRUE(sh->is_absolute());
    EXPECT_FALSE(find_on_path("moriv-no-such-program-xyz"));
    EXPECT_FALSE(find_on_path(""));

    moriv::test::write_bytes(dir / "tool", "#!/bin/sh\n");
    std::filesystem::create_directory(dir / "dironly");
    // A folder with the wanted name comes first on the PATH below. The search has to pass over it
    // and go on to the file in the next folder.
    std::filesystem::create_directory(dir / "dironly" / "tool");
    const char* old = ::getenv("PATH");
    // Copied, because setenv may make the pointer from getenv invalid.
    std::string saved = old ? old : "";
    ::setenv("PATH", ((dir / "dironly").string() + ":" + dir.str()).c_str(), 1);
    EXPECT_FALSE(find_on_path("tool"));  // a folder and a non-executable file are not programs
    std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    EXPECT_EQ(find_on_path("tool"), dir / "tool");
    ::setenv("PATH", saved.c_str(), 1);

    // A PATH given to the child decides where its program is found.
    EXPECT_FALSE(run_process({.argv = {"tool"}}));
    // The script holds nothing but its interpreter line, so it ends with 0.
    auto r = run_process({.argv = {"tool"}, .env = {{"PATH", dir.str()}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0);
}
