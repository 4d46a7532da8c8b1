// The assistant chat with fake assistants on a temporary PATH, in real pseudo-terminals.
#include <gtest/gtest.h>

#include "chat/chat.hpp"
#include "chat/commands.hpp"
#include "lib/command.hpp"
#include "terminal/commands.hpp"
#include "terminal/helpers.hpp"
#include "terminal/manager.hpp"

using namespace moriv;
using moriv::termtest::CapturingSink;
using moriv::termtest::Event;
using moriv::termtest::eventually;
using moriv::termtest::live_group_members;

namespace {

// Prints each argument in brackets, then a coloured word, then ends.
constexpr const char* kEchoArgs =
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "printf '\\033[1;32mfinished\\033[0m\\n'\n";

// Every test works in two temporary folders of its own: bin holds the fake assistants, home is the
// HOME they fall back to. A test writes its scripts into bin before it sends, then reads what the
// chat said from the events the sink has gathered.
struct ChatFixture : ::testing::Test, moriv::test::CommandHarness<> {
    termtest::TempDir bin;
    termtest::TempDir home;
    // Declared after the folders, so destroyed before them.
    std::optional<termtest::ScopedEnv> path, home_env;

    void SetUp() override {
        states->manage(std::make_shared<TerminalState>());
        states->manage(std::make_shared<ChatState>());
        declare(register_terminal_commands, register_chat_commands);
        // The fake assistants come first; the system folders stay so that the scripts still find
        // sleep. The spawn failure test expects this exact PATH in its message.
        path.emplace("PATH", bin.path().string() + ":/usr/bin:/bin");
        home_env.emplace("HOME", home.path().string());
    }
    // Ends a chat the test left running, while the folders and the environment are still in place.
    // The answer is ignored.
    void TearDown() override { call("chat_stop", Json::object()); }

    Answer send(const std::string& provider, const std::string& prompt, Json cwd = nullptr) {
        return call("chat_send", Json{{"provider", provider}, {"prompt", prompt}, {"cwd", cwd}});
    }
    // Joins the chunks of one provider in order. Output may be cut anywhere, so a text is looked
    // for in the whole and not in a single chunk.
    static std::string content(const std::vector<Event>& ev, const std::string& provider) {
        std::string out;
        for (auto& e : ev)
            if (e.name == "chat-chunk" && e.payload["provider"] == provider)
                out += e.payload["content"].get<std::string>();
        return out;
    }
    // Counts only events whose payload is the provider and nothing else; one extra key would make
    // the count 0.
    static int dones(const std::vector<Event>& ev, const std::string& provider) {
        int n = 0;
        for (auto& e : ev) n += e.name == "chat-done" && e.payload == Json{{"provider", provider}};
        return n;
    }
    // Looks at the whole event list, so an earlier end of the same provider would satisfy it at
    // once. The tests wait once per provider.
    bool wait_done(const std::string& provider) {
        return sink->wait_for([&](const auto& ev) { return dones(ev, provider) > 0; });
    }
    // Throws when the state is poisoned, as value() then has no lock to give. The lock is held
    // only until the end of this expression.
    bool stored() { return states->get<ChatState>().inner.lock().value()->has_value(); }
};

// Builds the command lines without starting anything. Claude and codex get the prompt after "--",
// gemini gets it joined to "-p=", so a prompt such as "--help" cannot be taken for an option.
// Provider names must match exactly: "Codex" and " claude" give no line.
TEST(ChatCommandLine, EachProviderGetsItsOneShotFormAndThePromptStaysThePrompt) {
    using Line = std::vector<std::string>;
    struct Case {
        std::string provider, prompt;
        std::optional<Line> line;
    };
    const std::vector<Case> cases = {
        {"claude", "hello", Line{"claude", "-p", "--", "hello"}},
        {"claude", "--help", Line{"claude", "-p", "--", "--help"}},
        {"claude", "-", Line{"claude", "-p", "--", "-"}},
        {"gemini", "hello", Line{"gemini", "-p=hello"}},
        {"gemini", "--help", Line{"gemini", "-p=--help"}},
        {"gemini", "-x=y\n--two", Line{"gemini", "-p=-x=y\n--two"}},
        {"gemini", "", Line{"gemini", "-p="}},
        {"codex", "hello", Line{"codex", "exec", "--", "hello"}},
        {"codex", "--help", Line{"codex", "exec", "--", "--help"}},
        {"codex", "resume", Line{"codex", "exec", "--", "resume"}},
        {"Codex", "hi", std::nullopt},
        {" claude", "hi", std::nullopt},
        {"sh", "hi", std::nullopt},
        {"", "hi", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat_command_line(c.provider, c.prompt), c.line) << c.provider << " " << c.prompt;
}

TEST_F(ChatFixture, ProvidersGetTheirOneShotFormAndThePromptAsOneArgument) {
    for (const char* name : {"claude", "gemini", "codex"}) bin.script(name, kEchoArgs);
    // Leading dashes, spaces, both kinds of quotes and a line break: a shell between the app and
    // the assistant, or a split at spaces, would change the bracketed output.
    const std::string prompt = "--two words \"quoted\" 'single'\nnext line";
    // The terminal turns each line break the script prints into CR LF.
    const std::string shown = "--two words \"quoted\" 'single'\r\nnext line";
    struct Case {
        std::string provider, args;
    };
    for (const Case& c : {Case{"claude", "[-p]\r\n[--]\r\n[" + shown + "]"}, Case{"gemini", "[-p=" + shown + "]"},
                          Case{"codex", "[exec]\r\n[--]\r\n[" + shown + "]"}}) {
        ASSERT_EQ(send(c.provider, prompt), Answer(Json(nullptr)));
        ASSERT_TRUE(wait_done(c.provider));
        auto ev = sink->events();
        std::string text = content(ev, c.provider);
        // The script prints "finished" in colour, so any remains of the escape sequence would
        // stand between the line break and the word and fail this.
        EXPECT_NE(text.find(c.args + "\r\nfinished"), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << "escape sequences are removed";
        EXPECT_EQ(dones(ev, c.provider), 1);
        for (auto& e : ev)
            if (e.name == "chat-chunk") {
                std::vector<std::string> keys;
                for (auto& [k, v] : e.payload.items()) keys.push_back(k);
                EXPECT_EQ(keys, (std::vector<std::string>{"content", "provider"}));
            }
        // Ended but still stored until the next stop, which then answers at once.
        EXPECT_TRUE(stored());
        EXPECT_EQ(call("chat_stop", Json::object()), Answer(Json(nullptr)));
        EXPECT_FALSE(stored());
        // The stop of an ended chat must not announce the end a second time.
        EXPECT_EQ(dones(sink->events(), c.provider), 1);
    }
}

TEST_F(ChatFixture, AFailingAssistantsOwnMessageIsShownAndTheAnswerEnds) {
    // As the assistants do when not signed in: a coloured line on standard error, then a failure.
    bin.script("claude", "printf '\\033[31mNot logged in \\302\\267 Please run /login\\033[0m\\n' >&2\nexit 1\n");
    ASSERT_EQ(send("claude", "hi"), Answer(Json(nullptr)));
    ASSERT_TRUE(wait_done("claude"));
    // The octal bytes 302 267 are the UTF-8 form of U+00B7. Equality, not a search, shows that the
    // exit status 1 adds no text of its own.
    EXPECT_EQ(content(sink->events(), "claude"), "Not logged in \u00b7 Please run /login\r\n");
    EXPECT_EQ(sink->events().back().name, "chat-done");
}

TEST_F(ChatFixture, OnlyKnownProvidersAreRun) {
    // This script is first on PATH, so "sh" would run if the name were merely looked up there.
    bin.script("sh", "echo should never run\n");
    for (std::string provider : {" claude", "Claude", "sh", "bash", "", "shell", "claude --help", "/bin/sh"}) {
        auto a = send(provider, "echo hi");
        ASSERT_FALSE(a.has_value()) << provider;
        // The name is quoted as it was sent; the empty one leaves two spaces before the bracket.
        EXPECT_EQ(a.error(), "Unsupported chat provider: " + provider + " (expected codex, claude or gemini)");
    }
    EXPECT_FALSE(stored());
    EXPECT_TRUE(sink->events().empty()) << "nothing was started, so nothing speaks";
}

TEST_F(ChatFixture, RefusedProviderStillStopsTheRunningChatFirst) {
    // The script's source never contains "PID=" in one piece, only its output does. exec keeps the
    // process id, so the printed number is also that of sleep.
    bin.script("gemini", "echo \"P\"\"ID=$$\"\nexec sleep 1000\n");
    ASSERT_EQ(send("gemini", "hi"), Answer(Json(nullptr)));
    // Waits for the line break after the number as well: a chunk could end after "PID=12" when the
    // id is 1234.
    ASSERT_TRUE(sink->wait_for([&](const auto& ev) {
        auto t = content(ev, "gemini");
        auto at = t.find("PID=");
        return at != std::string::npos && t.find('\n', at) != std::string::npos;
    }));
    std::string t = content(sink->events(), "gemini");
    int pid = std::stoi(t.substr(t.find("PID=") + 4));

    auto a = send("Claude", "hi");
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(), "Unsupported chat provider: Claude (expected codex, claude or gemini)");
    // The send stopped the old chat before it looked at the provider: it has ended, for good.
    EXPECT_FALSE(stored());
    EXPECT_EQ(dones(sink->events(), "gemini"), 1);
    EXPECT_EQ(sink->events().back().name, "chat-done");
    // The processes may take a moment to disappear after the stop, hence the repeated look.
    EXPECT_TRUE(eventually([&] { return live_group_members(pid) == 0; }));
}

TEST_F(ChatFixture, StopEndsTheAssistantGroupBeforeAnswering) {
    // Here sleep is a child of the waiting shell, in the same process group. Ending the shell
    // alone would leave it alive and the group count above 0.
    bin.script("gemini", "echo \"P\"\"ID=$$\"\nsleep 1000 &\nwait\n");
    ASSERT_EQ(send("gemini", "hi"), Answer(Json(nullptr)));
    ASSERT_TRUE(sink->wait_for([&](const auto& ev) {
        auto t = content(ev, "gemini");
        auto at = t.find("PID=");
        return at != std::string::npos && t.find('\n', at) != std::string::npos;
    }));
    std::string t = content(sink->events(), "gemini");
    int pid = std::stoi(t.substr(t.find("PID=") + 4));

    EXPECT_EQ(call("chat_stop", Json::object()), Answer(Json(nullptr)));
    // Taken without waiting: the end must already have been announced when the stop answers.
    auto ev = sink->events();
    EXPECT_EQ(dones(ev, "gemini"), 1);
    EXPECT_EQ(ev.back().name, "chat-done");
    EXPECT_FALSE(stored());
    EXPECT_TRUE(eventually([&] { return live_group_members(pid) == 0; }));

    EXPECT_EQ(call("chat_stop", Json::object()), Answer(Json(nullptr)));
    // A stop with no chat stored succeeds and emits nothing.
    EXPECT_EQ(sink->events().size(), ev.size());
}

TEST_F(ChatFixture, NewChatStopsTheOldOneFirst) {
    bin.script("gemini", "echo old-running\nexec sleep 1000\n");
    bin.script("claude", kEchoArgs);
    ASSERT_EQ(send("gemini", "a"), Answer(Json(nullptr)));
    ASSERT_TRUE(
        sink->wait_for([&](const auto& ev) { return content(ev, "gemini").find("old-running") != std::string::npos; }));
    ASSERT_EQ(send("claude", "b"), Answer(Json(nullptr)));
    ASSERT_TRUE(wait_done("claude"));
    auto ev = sink->events();
    // The list's size stands for "not found". With gemini's chunk at 0, its end at 1 and claude's
    // first chunk at 2, the check is 1 < 2; if gemini never ended, old_done stays at the size and
    // the check fails.
    std::size_t old_done = ev.size(), first_new = ev.size();
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].name == "chat-done" && ev[i].payload["provider"] == "gemini") old_done = std::min(old_done, i);
        if (ev[i].payload["provider"] == "claude") first_new = std::min(first_new, i);
    }
    EXPECT_LT(old_done, first_new);
}

// The running codex is stopped before gemini is started, so the failure leaves neither the old
// chat nor a new one.
TEST_F(ChatFixture, SpawnFailureNamesTheProviderAndLeavesNoChat) {
    bin.script("codex", "echo running\nexec sleep 1000\n");
    ASSERT_EQ(send("codex", "a"), Answer(Json(nullptr)));
    auto a = send("gemini", "b");  // no gemini on this PATH
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(),
              "Failed to spawn gemini: gemini was not found on PATH (" + bin.path().string() + ":/usr/bin:/bin)");
    EXPECT_FALSE(stored());
    EXPECT_EQ(dones(sink->events(), "codex"), 1);
}

TEST_F(ChatFixture, StartsInTheGivenFolderElseHome) {
    // Differs from home, so the output of pwd tells which folder was used.
    termtest::TempDir work;
    bin.script("claude", "pwd\n");
    ASSERT_EQ(send("claude", "x", work.path().string()), Answer(Json(nullptr)));
    ASSERT_TRUE(wait_done("claude"));
    EXPECT_NE(content(sink->events(), "claude").find(work.path().string()), std::string::npos);

    bin.script("codex", "pwd\n");
    ASSERT_EQ(send("codex", "x"), Answer(Json(nullptr)));
    ASSERT_TRUE(wait_done("codex"));
    EXPECT_NE(content(sink->events(), "codex").find(home.path().string()), std::string::npos);
}

TEST_F(ChatFixture, OutputOfOnlyEscapeSequencesGivesNoChunk) {
    // Clears the screen, moves the cursor, sets a title and a colour, with no line break: nothing
    // is left once the sequences are removed, and an empty chunk must not be sent.
    bin.script("claude", "printf '\\033[2J\\033[H\\033]0;title\\007\\033[1;31m'\n");
    ASSERT_EQ(send("claude", "x"), Answer(Json(nullptr)));
    ASSERT_TRUE(wait_done("claude"));
    for (auto& e : sink->events()) EXPECT_NE(e.name, "chat-chunk") << e.payload.dump();
}

TEST_F(ChatFixture, PoisonedStateStillRunsTheChatUnstored) {
    bin.script("claude", "echo hello\n");
    // The exception destroys the lock handle while unwinding, which poisons the state for the rest
    // of the test. stored() would throw from here on.
    try {
        auto held = states->get<ChatState>().inner.lock();
        throw std::runtime_error("fails while holding the chat");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(send("claude", "x"), Answer(Json(nullptr)));
    EXPECT_TRUE(wait_done("claude"));
    // The stop also succeeds on the poisoned state.
    EXPECT_EQ(call("chat_stop", Json::object()), Answer(Json(nullptr)));
}

}  // namespace
