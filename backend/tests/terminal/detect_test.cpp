// Assistant and shell detection with fake assistants on a temporary search path.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "chat/chat.hpp"
#include "helpers.hpp"
#include "lib/command.hpp"
#include "lib/work_queue.hpp"
#include "terminal/commands.hpp"
#include "terminal/detect.hpp"
#include "terminal/manager.hpp"

using namespace moriv;
using moriv::termtest::eventually;
using moriv::termtest::live_group_members;

// The order gemini, codex, claude is part of the result, and the other tests here rely on it when
// they pick a tool by index. A missing tool still gets a record, with an empty version string
// rather than null.
TEST(DetectCliToolsTest, NothingInstalledGivesThreeRecordsInTableOrder) {
    termtest::TempDir empty;
    auto tools = detect_cli_tools_on(empty.path().string());
    ASSERT_EQ(tools.size(), 3u);
    Json j = tools;
    EXPECT_EQ(j, Json::parse(R"([
        {"bin":"gemini","installed":false,"name":"Gemini CLI","provider":"google","version":""},
        {"bin":"codex","installed":false,"name":"Codex CLI","provider":"openai","version":""},
        {"bin":"claude","installed":false,"name":"Claude Code","provider":"anthropic","version":""}])"));
    // Pins the serialised text too, including the order of the keys.
    EXPECT_EQ(j[0].dump(),
              R"({"bin":"gemini","installed":false,"name":"Gemini CLI","provider":"google","version":""})");
}

// Each case rewrites the same `gemini` script and probes it again. Being installed depends on the
// program being found and runnable, while the version depends on what it prints.
TEST(DetectCliToolsTest, VersionIsTheTrimmedStandardOutput) {
    termtest::TempDir dir;
    struct Case {
        std::string script;
        bool installed;
        std::string version;
    };
    // In the first case the output " gemini 1.2.3 " with its newline is trimmed at both ends to
    // "gemini 1.2.3", and exit status 3 changes nothing. In the fourth, two invalid bytes empty
    // the whole version, even though " v1" is readable, and the tool still counts as installed.
    const std::vector<Case> cases = {
        {"echo ' gemini 1.2.3 '\nexit 3\n", true, "gemini 1.2.3"},           // exit code is not looked at
        {"echo 'oops' >&2\n", true, ""},                                     // standard error only
        {"printf 'tool 2.0\\nbuild 7\\n\\n'\n", true, "tool 2.0\nbuild 7"},  // inner line breaks stay
        {"printf '\\377\\376 v1\\n'\n", true, ""},                           // not UTF-8
        {"[ \"$1\" = --version ] && echo arg-ok\n", true, "arg-ok"},
    };
    for (const auto& c : cases) {
        dir.script("gemini", c.script);
        CliTool t = probe_cli_tool(kKnownCliTools[0], dir.path().string());
        EXPECT_EQ(t.installed, c.installed) << c.script;
        EXPECT_EQ(t.version, c.version) << c.script;
    }
    // A file that is not executable is not a program.
    std::filesystem::permissions(dir.path() / "gemini",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(probe_cli_tool(kKnownCliTools[0], dir.path().string()).installed);
}

// Checks both sides of a timed-out probe: what is reported for the tool, and that no process stays
// behind.
TEST(DetectCliToolsTest, ProbeThatNeverEndsIsKilledAtTheTimeOut) {
    EXPECT_EQ(kProbeTimeout, std::chrono::seconds(5)) << "the detection command's own bound";
    termtest::TempDir dir;
    auto pidfile = dir.path() / "pid";
    // The child and a grandchild holding its output both sleep forever.
    dir.script("claude", "echo $$ > '" + pidfile.string() + "'\necho partial\nsleep 1000 &\nexec sleep 1000\n");
    // A working tool beside the hanging one shows that a time-out costs the others nothing.
    dir.script("codex", "echo codex 0.1\n");
    // A bound of one second replaces the usual five to keep the test short.
    auto tools = detect_cli_tools_on(dir.path().string(), std::chrono::seconds(1));
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_FALSE(tools[0].installed);
    EXPECT_EQ(tools[1].version, "codex 0.1");
    EXPECT_TRUE(tools[2].installed);
    // The script did print "partial" before it hung, but output from a probe that timed out is not
    // used as a version.
    EXPECT_EQ(tools[2].version, "");
    // `exec` keeps the process number, so the number written by the shell is also that of the
    // foreground sleep. It is looked up as a process group, which covers the background sleep as
    // well; killing the child alone would leave that one counted.
    std::ifstream f(pidfile);
    int pid = 0;
    f >> pid;
    // A missing or empty file leaves 0 or less than a usable number, which would make the group
    // check meaningless.
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(eventually([&] { return live_group_members(pid) == 0; }));
}

// Goes through the registered command instead of the function, so the search path comes from the
// environment here and the records come back as JSON.
TEST(DetectCliToolsTest, CommandAnswersJsonFromTheSearchPath) {
    termtest::TempDir dir;
    dir.script("codex", "echo 9.9\n");
    termtest::ScopedEnv path("PATH", dir.path().string());
    test::CommandHarness<> h;
    h.states->manage(std::make_shared<TerminalState>());
    h.states->manage(std::make_shared<ChatState>());
    h.declare(register_terminal_commands);
    Answer got = h.call("detect_cli_tools");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(
        (*got)[1],
        Json::parse(R"({"bin":"codex","installed":true,"name":"Codex CLI","provider":"openai","version":"9.9"})"));
    EXPECT_EQ((*got)[0]["installed"], false);
}

// The slow probe is sent first and the quick shell query second. If the probes occupied the single
// serial worker, the shell's answer could come only after theirs.
TEST(DetectCliToolsTest, ProbesDoNotHoldUpTheSerialCommandsSentAfterThem) {
    // A tool whose version answer waits until the test lets it go (or 4 s, within the probe's bound).
    termtest::TempDir dir;
    const auto go = dir.path() / "go";
    // `/bin/sleep` is written in full because the search path holds only the temporary folder. 400
    // rounds of 0.01 s make about 4 s, so a blocked queue ends in a failed expectation and not in
    // a hang.
    dir.script("claude", "i=0\nwhile [ ! -e '" + go.string() +
                             "' ] && [ $i -lt 400 ]; do /bin/sleep 0.01; i=$((i+1)); done\necho 2.0\n");
    termtest::ScopedEnv path("PATH", dir.path().string());
    // The app's queues: one command at a time in arrival order, and the runtime beside it.
    auto serial = std::make_shared<WorkQueue>("test-command", 1);
    auto runtime = std::make_shared<WorkQueue>("test-runtime", 6);
    // The first executor runs its task at once on the calling thread; the other two post to the
    // queues above.
    Executors ex{[](Task t) { t(); }, [serial](Task t) { serial->post(std::move(t)); },
                 [runtime](Task t) { runtime->post(std::move(t)); }};
    auto states = std::make_shared<StateRegistry>();
    states->manage(std::make_shared<TerminalState>());
    states->manage(std::make_shared<ChatState>());
    CommandRegistry registry(states, AppHandle{}, ex);
    register_terminal_commands(registry);

    std::promise<Answer> tools, shell;
    std::atomic<bool> tools_answered{false};
    // Starts as true, so only the shell's callback can clear it. It needs no atomic: it is written
    // before `set_value` and read after the future's `get`, which orders the two threads.
    bool tools_answered_before_shell = true;
    registry.dispatch("detect_cli_tools", Json::object(), [&](Answer a) {
        // Set before the promise is fulfilled, since the shell's callback may look at it from
        // another thread.
        tools_answered = true;
        tools.set_value(std::move(a));
    });
    registry.dispatch("detect_default_shell", Json::object(), [&](Answer a) {
        tools_answered_before_shell = tools_answered;
        shell.set_value(std::move(a));
    });
    // Waits for the shell alone. The file `go` does not exist yet, so the claude script is still
    // looping unless its 4 s have run out.
    Answer shell_answer = shell.get_future().get();
    EXPECT_TRUE(shell_answer.has_value());
    EXPECT_FALSE(tools_answered_before_shell) << "the shell's answer waited for the tools' probes";

    // Creating the file, even empty, ends the script's loop and lets it print its version.
    std::ofstream(go) << "";
    Answer tools_answer = tools.get_future().get();
    ASSERT_TRUE(tools_answer.has_value()) << tools_answer.error();
    EXPECT_EQ((*tools_answer)[2]["version"], "2.0");
    // Both answers have arrived by now, so no callback still needs the promises and flags it
    // captured by reference.
    serial->shutdown();
    runtime->shutdown();
}

// An empty `SHELL` counts as unset, and a non-empty one wins even over the user's login shell.
TEST(DetectDefaultShellTest, ShellVariableElseLoginShellElseSh) {
    // The expected fallback is worked out from the account running the test, so the test holds on
    // machines with different login shells. `/bin/sh` remains when there is no account entry or
    // its shell field is empty.
    std::string login = "/bin/sh";
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) login = pw->pw_shell;
    {
        termtest::ScopedEnv s("SHELL", "/usr/bin/fish");
        EXPECT_EQ(detect_default_shell(), "/usr/bin/fish");
    }
    {
        termtest::ScopedEnv s("SHELL", "/does/not/exist");
        EXPECT_EQ(detect_default_shell(), "/does/not/exist");  // answered unchecked
    }
    {
        termtest::ScopedEnv s("SHELL", "");
        EXPECT_EQ(detect_default_shell(), login);
    }
    {
        termtest::ScopedEnv s("SHELL", std::nullopt);
        EXPECT_EQ(detect_default_shell(), login);
    }
}
