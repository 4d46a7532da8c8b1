// Detection, terminals and the chat on the login shell's PATH: an assistant installed where only
// ~/.bashrc looks is found, started and run; one that is nowhere says where it was looked for.
#include <gtest/gtest.h>

#include <future>

#include "chat/chat.hpp"
#include "helpers.hpp"
#include "platform/child_environment.hpp"
#include "support/login_home.hpp"
#include "terminal/commands.hpp"
#include "terminal/detect.hpp"
#include "terminal/manager.hpp"

using namespace moriv;
using moriv::termtest::CapturingSink;

namespace {

// Each test gets a throwaway login home whose .bashrc puts a tools folder in front of PATH, with a
// small claude script in it playing the assistant. The process itself starts with PATH cut down to
// /usr/bin:/bin, so the script can be reached only once adopt() has captured the login shell's
// environment and handed it to the platform layer. After that, detection, spawn_terminal and
// chat_send are checked against what the script prints or against the exact error text.
struct LoginPath : termtest::TerminalCommandsFixture<CapturingSink> {
    // The desktop's PATH, without the folder the learner's ~/.bashrc adds.
    termtest::ScopedEnv path{"PATH", "/usr/bin:/bin"};
    test::LoginHome login;

    void SetUp() override {
        TerminalCommandsFixture::SetUp();
        login.skeleton_profile();
        // The case line returns early unless $- holds an i, so the export counts only when the
        // capture runs an interactive bash.
        login.file(".bashrc", "case $- in *i*) ;; *) return;; esac\nexport PATH=\"" + login.tools.str() + ":$PATH\"\n");
        // Any call but --version prints its arguments in brackets and then COLORTERM, so one line
        // of output shows both what was passed and the environment.
        login.tools.script("claude",
                           "if [ \"$1\" = --version ]; then echo '2.1.0 (Claude Code)'; exit 0; fi\n"
                           "echo \"claude runs with [$*] $COLORTERM\"\n");
    }
    void TearDown() override {
        call("chat_stop", Json::object());
        close_open_terminals();
    }
    void adopt() { ASSERT_TRUE(platform::adopt_login_environment(login.capture("/usr/bin/bash"))); }
};

TEST_F(LoginPath, DetectionWaitsForTheLoginShellAndFindsWhatItsPathHolds) {
    // Comes before the two detections start, so they already know an environment is on its way;
    // adopt() then supplies it from this thread while they run.
    platform::expect_child_environment(std::chrono::seconds(60));
    auto tools = std::async(std::launch::async, [] { return detect_cli_tools(); });
    auto shell = std::async(std::launch::async, [] { return detect_default_shell(); });
    adopt();
    auto found = tools.get();
    // Results are read by position: index 2 is the entry the claude script satisfies.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_TRUE(found[2].installed);
    EXPECT_EQ(found[2].version, "2.1.0 (Claude Code)");
    EXPECT_FALSE(found[0].installed);
    EXPECT_FALSE(shell.get().empty());
}

TEST_F(LoginPath, TerminalsAndTheChatStartTheAssistantFromTheLoginPath) {
    adopt();
    auto id = call("spawn_terminal", Json{{"command", "claude"}});
    ASSERT_TRUE(id.has_value()) << id.error();
    // Started without arguments, so $* is empty and the brackets close at once.
    EXPECT_TRUE(sink->wait_for_output(id->get<std::string>(), "claude runs with [] truecolor"))
        << sink->output_of(id->get<std::string>());

    ASSERT_EQ(call("chat_send", Json{{"provider", "claude"}, {"prompt", "--help"}, {"cwd", nullptr}}),
              Answer(Json(nullptr)));
    // The text may be spread over several chat-chunk events, so they are joined only after
    // chat-done.
    ASSERT_TRUE(sink->wait_for([](const auto& ev) {
        for (const auto& e : ev)
            if (e.name == "chat-done") return true;
        return false;
    }));
    std::string chat;
    for (const auto& e : sink->events())
        if (e.name == "chat-chunk") chat += e.payload["content"].get<std::string>();
    // The prompt is "--help" on purpose: it has to arrive behind "--", as text and not as an
    // option.
    EXPECT_NE(chat.find("claude runs with [-p -- --help] truecolor"), std::string::npos) << chat;
}

TEST_F(LoginPath, AProgramOnNoFolderOfThePathNamesItAndThePath) {
    {
        auto a = call("spawn_terminal", Json{{"command", "claude"}});
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error(), "Failed to spawn: claude was not found on PATH (/usr/bin:/bin)");
    }
    adopt();
    const std::string searched = *platform::child_environment_value("PATH");
    // rfind with position 0 can match only at the start, so this checks that the tools folder
    // comes first.
    ASSERT_EQ(searched.rfind(login.tools.str() + ":", 0), 0u) << searched;
    auto a = call("spawn_terminal", Json{{"command", "gemini"}});
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(), "Failed to spawn: gemini was not found on PATH (" + searched + ")");
    auto b = call("chat_send", Json{{"provider", "codex"}, {"prompt", "hi"}, {"cwd", nullptr}});
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error(), "Failed to spawn codex: codex was not found on PATH (" + searched + ")");
    // A path that names no program keeps the system's reason.
    auto c = call("spawn_terminal", Json{{"command", "/nonexistent/claude"}});
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), "Failed to spawn: /nonexistent/claude: No such file or directory (os error 2)");
}

}  // namespace
