// The terminal commands through the dispatcher, with real shells in real pseudo-terminals.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "chat/chat.hpp"
#include "helpers.hpp"
#include "lib/command.hpp"
#include "terminal/commands.hpp"
#include "terminal/manager.hpp"
#include "version.hpp"

using namespace moriv;
using moriv::termtest::CapturingSink;
using moriv::termtest::eventually;
using moriv::termtest::live_group_members;

namespace {

// The tests act as the page does: they send commands through the dispatcher, then read the answers
// and the events the sink recorded. Shell output arrives on its own time, so a test waits for a
// text or an event before it checks anything that depends on it. Each test has its own registry of
// terminals, and what is still open at the end is closed in TearDown.
struct TerminalFixture : termtest::TerminalCommandsFixture<CapturingSink> {
    void TearDown() override { close_open_terminals(); }
};

TEST_F(TerminalFixture, ShellRunsWithTheChildEnvironmentInTheRequestedFolder) {
    std::string id = spawn_sh(Json{{"env", {{"MY_VAR", "v1"}}}});
    // Numbering starts at 0 in each test, because SetUp manages a new TerminalState.
    EXPECT_EQ(id, "term-0");
    // The echoed input shows only the variable names, so the joined values can come only from the
    // command's output.
    write(id,
          "printf '%s|%s|%s|%s|%s\\n' \"$TERM_PROGRAM\" \"$TERM_PROGRAM_VERSION\" \"$TERM\" \"$COLORTERM\" "
          "\"$MY_VAR\"; pwd\n");
    EXPECT_TRUE(sink->wait_for_output(id, std::string("Moriv|") + kBackendVersion + "|xterm-256color|truecolor|v1"))
        << sink->output_of(id);
    EXPECT_TRUE(sink->wait_for_output(id, dir.path().string())) << sink->output_of(id);
    for (const auto& e : sink->events()) {
        if (e.name != "pty-output") continue;
        std::vector<std::string> keys;
        for (auto& [k, v] : e.payload.items()) keys.push_back(k);
        // An exact match on the keys: a field added to the pty-output payload fails here.
        EXPECT_EQ(keys, (std::vector<std::string>{"data", "id"}));
    }
}

TEST_F(TerminalFixture, ResizeIsSeenByStty) {
    std::string id = spawn_sh();
    write(id, "stty size\n");
    // spawn_sh passes no size, so this is the default. stty prints rows before columns, which is
    // why 100 columns by 40 rows reads "40 100" below.
    EXPECT_TRUE(sink->wait_for_output(id, "24 80"));
    EXPECT_EQ(call("resize_pty", Json{{"id", id}, {"cols", 100}, {"rows", 40}}), Answer(Json(nullptr)));
    write(id, "stty size\n");
    EXPECT_TRUE(sink->wait_for_output(id, "40 100")) << sink->output_of(id);
}

TEST_F(TerminalFixture, CloseEndsTheChildGroupAndExitIsTheLastEvent) {
    std::string id = spawn_sh();
    write(id, "sleep 1000 & echo \"P\"\"ID=$$\"\n");  // the echoed input does not read PID=
    ASSERT_TRUE(sink->wait_for_output(id, "PID="));
    // A chunk may end in the middle of the number. Waiting for the newline after PID= makes sure
    // stoi sees all the digits.
    ASSERT_TRUE(sink->wait_for([&](const auto& ev) {
        std::string out = CapturingSink::collect(ev, id);
        auto at = out.rfind("PID=");
        return at != std::string::npos && out.find('\n', at) != std::string::npos;
    }));
    std::string out = sink->output_of(id);
    int pid = std::stoi(out.substr(out.rfind("PID=") + 4));
    ASSERT_GT(pid, 1);

    EXPECT_EQ(call("close_terminal", Json{{"id", id}}), Answer(Json(nullptr)));
    // Closing waits for the reader, so the exit has been sent by the time it answers.
    auto events = sink->events();
    ASSERT_FALSE(events.empty());
    int exits = 0;
    for (auto& e : events)
        if (e.name == "pty-exit") {
            ++exits;
            EXPECT_EQ(e.payload, (Json{{"id", id}}));
        }
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(events.back().name, "pty-exit");
    // The group may outlive the answer to the close for a moment, so this polls instead of
    // checking once.
    EXPECT_TRUE(eventually([&] { return live_group_members(pid) == 0; }));

    // The id is gone: everything answers null and nothing more is emitted for it.
    std::size_t count = sink->events().size();
    EXPECT_EQ(call("close_terminal", Json{{"id", id}}), Answer(Json(nullptr)));
    write(id, "echo again\n");
    EXPECT_EQ(call("resize_pty", Json{{"id", id}, {"cols", 10}, {"rows", 10}}), Answer(Json(nullptr)));
    // Compared with the count taken after the first close, so a second pty-exit for the same id
    // would show.
    EXPECT_EQ(sink->events().size(), count);
}

TEST_F(TerminalFixture, IdsCountSuccessfulSpawnsOnly) {
    EXPECT_EQ(spawn_sh(), "term-0");
    // The error names the program alone: "--flag" was split off as an argument.
    auto failed = call("spawn_terminal", Json{{"command", "/nonexistent/program --flag"}});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Failed to spawn: /nonexistent/program: No such file or directory (os error 2)");
    EXPECT_EQ(spawn_sh(), "term-1");
    call("close_terminal", Json{{"id", "term-1"}});
    // The failed spawn used up no number, and closing term-1 does not free its number for reuse.
    EXPECT_EQ(spawn_sh(), "term-2");
    // Unknown ids are answered with null like known ones, the empty id and a size of 0 by 0
    // included.
    for (std::string unknown : {"term-9", "ssh-term-0", ""}) {
        EXPECT_EQ(call("close_terminal", Json{{"id", unknown}}), Answer(Json(nullptr)));
        write(unknown, "x");
        EXPECT_EQ(call("resize_pty", Json{{"id", unknown}, {"cols", 0}, {"rows", 0}}), Answer(Json(nullptr)));
    }
}

TEST_F(TerminalFixture, PlainShellFollowsShellAndHome) {
    termtest::ScopedEnv shell("SHELL", "/bin/sh");
    termtest::ScopedEnv home("HOME", dir.path().string());
    // Neither command, shell nor folder is given, so SHELL picks the program and HOME the folder.
    auto a = call("spawn_terminal", Json::object());
    ASSERT_TRUE(a.has_value()) << a.error();
    std::string id = a->get<std::string>();
    write(id, "pwd\n");
    EXPECT_TRUE(sink->wait_for_output(id, dir.path().string()));

    // A folder that does not exist falls back to HOME.
    auto b = call("spawn_terminal", Json{{"cwd", "/nonexistent/folder"}});
    ASSERT_TRUE(b.has_value());
    write(b->get<std::string>(), "pwd\n");
    EXPECT_TRUE(sink->wait_for_output(b->get<std::string>(), dir.path().string()));

    // With SHELL unset the fallback is /bin/zsh, and the error text is what shows it. That works
    // only on a machine without zsh, so elsewhere this part does not run.
    if (!std::filesystem::exists("/bin/zsh")) {
        termtest::ScopedEnv no_shell("SHELL", std::nullopt);
        auto c = call("spawn_terminal", Json{{"command", "shell"}});
        ASSERT_FALSE(c.has_value());
        EXPECT_EQ(c.error(), "Failed to spawn: /bin/zsh: No such file or directory (os error 2)");
    }
}

TEST_F(TerminalFixture, ExitedChildStillAcceptsWritesUntilClosed) {
    auto a = call("spawn_terminal", Json{{"command", "echo bye"}});
    ASSERT_TRUE(a.has_value());
    std::string id = a->get<std::string>();
    // The exit is the terminal's last event, so the output is complete once it has come.
    EXPECT_TRUE(sink->wait_for_event("pty-exit", id));
    EXPECT_NE(sink->output_of(id).find("bye"), std::string::npos);
    write(id, "ignored\n");
    EXPECT_EQ(call("resize_pty", Json{{"id", id}, {"cols", 90}, {"rows", 30}}), Answer(Json(nullptr)));
    // The exit of the child does not remove the session; close_terminal does.
    EXPECT_TRUE(states->get<TerminalState>().inner.lock().value()->sessions.contains(id));
    call("close_terminal", Json{{"id", id}});
    EXPECT_FALSE(states->get<TerminalState>().inner.lock().value()->sessions.contains(id));
}

TEST_F(TerminalFixture, LargeInputArrivesInOrder) {
    auto out = dir.path() / "received.txt";
    // Echo is switched off before "ready" is printed, so input sent after that word is not echoed
    // back. exec puts cat in the shell's place, so the child ends when cat does.
    auto script = dir.script("sink.sh", "stty -echo\necho ready\nexec cat > \"$1\"\n");
    auto a = call("spawn_terminal", Json{{"command", script.string() + " " + out.string()}});
    ASSERT_TRUE(a.has_value()) << a.error();
    std::string id = a->get<std::string>();
    ASSERT_TRUE(sink->wait_for_output(id, "ready"));

    // Many small writes and one large one, each line short of the terminal's line limit.
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        std::string line = "small-" + std::to_string(i) + "\n";
        expected += line;
        write(id, line);
    }
    std::string big;
    // The lines add up to 288,890 bytes: 20,000 times 10 for "big-line-" and the newline, plus
    // 88,890 digits. That is far more than a terminal holds for a reader that lags behind.
    for (int i = 0; i < 20000; ++i) big += "big-line-" + std::to_string(i) + "\n";
    expected += big;
    write(id, big);
    // An empty write must succeed and leave the order of its neighbours alone.
    write(id, "");
    // Typed behind what the terminal has not taken yet: they wait their turn.
    for (int i = 0; i < 50; ++i) {
        std::string line = "after-" + std::to_string(i) + "\n";
        expected += line;
        write(id, line);
    }
    // The terminal takes this byte as end of input only at the start of a line, which holds
    // because every write before it ended in a newline.
    write(id, "\x04");  // end of input: cat finishes
    ASSERT_TRUE(sink->wait_for_event("pty-exit", id, std::chrono::seconds(20)));
    std::ifstream f(out);
    std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got.size(), expected.size());
    // Not EXPECT_EQ, which would print both texts in full on a mismatch; the sizes above give the
    // first hint.
    EXPECT_TRUE(got == expected);
}

TEST_F(TerminalFixture, WritesNeverBlockOnAChildThatDoesNotRead) {
    auto a = call("spawn_terminal", Json{{"command", "sleep 1000"}});
    ASSERT_TRUE(a.has_value());
    std::string id = a->get<std::string>();
    // Run on a thread of its own so a regression fails the test instead of hanging it: a writer
    // still blocked after the wait is released by closing the terminal, then joined.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread holds a plain pointer to the registry, so it must be joined before the fixture
    // goes away.
    auto r = registry.get();
    std::thread writer([done, r, id] {
        std::string chunk(256 * 1024, 'x');
        // Eight chunks of 256 KiB make 2 MiB for a child that reads none of it.
        for (int i = 0; i < 8; ++i) r->dispatch("write_to_pty", Json{{"id", id}, {"data", chunk}}, [](Answer) {});
        r->dispatch("close_terminal", Json{{"id", id}}, [](Answer) {});
        *done = true;
    });
    const bool finished = eventually([&] { return done->load(); });
    // An EXPECT, so that a failure still reaches the join: destroying a thread that was not joined
    // ends the whole process.
    EXPECT_TRUE(finished);
    if (!finished) r->dispatch("close_terminal", Json{{"id", id}}, [](Answer) {});
    writer.join();
    EXPECT_TRUE(sink->wait_for_event("pty-exit", id));
}

TEST_F(TerminalFixture, PoisonedRegistry) {
    auto& state = states->get<TerminalState>();
    std::string id = spawn_sh();
    try {
        // The exception unwinds through the held guard, and that is what poisons the lock.
        auto held = state.inner.lock();
        throw std::runtime_error("fails while holding the registry");
    } catch (const std::runtime_error&) {}
    auto a = call("spawn_terminal", Json{{"shell", "/bin/sh"}});
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(), "App state lock poisoned");
    write(id, "x");
    EXPECT_EQ(call("resize_pty", Json{{"id", id}, {"cols", 1}, {"rows", 1}}), Answer(Json(nullptr)));
    // Closed here because close_open_terminals lists sessions only when it gets the lock, so
    // TearDown cannot be relied on for this one.
    EXPECT_EQ(call("close_terminal", Json{{"id", id}}), Answer(Json(nullptr)));
}

TEST_F(TerminalFixture, PortsInOutputAreAnnouncedOncePerTerminal) {
    std::string id = spawn_sh();
    // The ports are passed as printf arguments, so the echoed command never holds a host and port
    // together. The second printf repeats 5173 to show that it is not announced again.
    write(id, "printf 'Local: http://localhost:%s/ and 127.0.0.1:%s\\n' 5173 8000; printf 'localhost:%s\\n' 5173\n");
    ASSERT_TRUE(sink->wait_for([&](const auto& ev) {
        int n = 0;
        for (auto& e : ev) n += e.name == "port-detected";
        // Only the second printf puts localhost right after a newline, so this match means the
        // repeated port has been output too.
        return n >= 2 && CapturingSink::collect(ev, id).find("\nlocalhost:5173") != std::string::npos;
    }));
    std::vector<Json> ports;
    for (auto& e : sink->events())
        if (e.name == "port-detected") ports.push_back(e.payload);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0], (Json{{"id", id}, {"port", 5173}, {"url", "http://localhost:5173"}}));
    EXPECT_EQ(ports[1], (Json{{"id", id}, {"port", 8000}, {"url", "http://localhost:8000"}}));
}

TEST_F(TerminalFixture, CharacterSplitBetweenWritesArrivesWhole) {
    std::string id = spawn_sh();
    // The euro sign in two halves with a pause between, so they usually come in two reads.
    write(id, "printf 'A\\342\\202'; sleep 0.2; printf '\\254Z\\n'\n");
    ASSERT_TRUE(sink->wait_for_output(id, "A\xE2\x82\xACZ")) << sink->output_of(id);
    // These bytes are U+FFFD, the replacement character, which would appear if either half had
    // been decoded by itself.
    EXPECT_EQ(sink->output_of(id).find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
