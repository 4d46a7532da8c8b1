// A page that loads again leaves nothing of the old page running: its shells and the assistant
// chat, real ones in real pseudo-terminals, end with their whole process groups.
#include <gtest/gtest.h>

#include <regex>

#include "app/page_sessions.hpp"
#include "terminal/helpers.hpp"

using namespace moriv;
using termtest::CapturingSink;

namespace {

struct PageSessionsTest : termtest::TerminalCommandsFixture<CapturingSink> {
    termtest::TempDir bin;
    std::optional<termtest::ScopedEnv> path;
    SshTerminalState ssh_terminals;

    void SetUp() override {
        TerminalCommandsFixture::SetUp();
        // The test's own folder comes first, so its `gemini` script is found before an installed
        // one; the system folders still supply `sleep`.
        path.emplace("PATH", bin.path().string() + ":/usr/bin:/bin");
    }
    void TearDown() override {
        // Also reached when an ASSERT ends the test early, so no shell or endless chat script
        // outlives it.
        close_open_terminals();
        call("chat_stop", Json::object());
    }

    // The process id a child printed as "PID=<n>" on the given output.
    int pid_in(const std::string& id) {
        // An empty `id` means the chat; 0 comes back if no number shows up in time.
        int pid = 0;
        EXPECT_TRUE(termtest::eventually([&] {
            std::smatch m;
            std::string out = id.empty() ? chat_text() : sink->output_of(id);
            static const std::regex re("PID=([0-9]+)");
            if (!std::regex_search(out, m, re)) return false;
            pid = std::stoi(m[1]);
            return true;
        })) << "no PID from "
            << (id.empty() ? "the chat" : id);
        return pid;
    }
    std::string chat_text() {
        std::string out;
        // Joined before searching, since one printed line may arrive split over several chunks.
        for (auto& e : sink->events())
            if (e.name == "chat-chunk") out += e.payload["content"].get<std::string>();
        return out;
    }
    std::size_t open_terminals() { return states->get<TerminalState>().inner.lock().value()->sessions.size(); }
    bool chat_stored() { return states->get<ChatState>().inner.lock().value()->has_value(); }
};

TEST_F(PageSessionsTest, EndsEveryTerminalAndTheChatOfThePreviousPage) {
    // The endless loop keeps the chat running until it is ended from outside.
    bin.script("gemini", "echo \"P\"\"ID=$$\"\nwhile :; do sleep 1; done\n");
    std::vector<std::string> ids = {spawn_sh(), spawn_sh()};
    std::vector<int> groups;
    for (auto& id : ids) {
        write(id, "echo \"P\"\"ID=$$\"\n");
        // The shell's pid serves as its group id, as each shell leads its own group.
        groups.push_back(pid_in(id));
    }
    ASSERT_EQ(call("chat_send", Json{{"provider", "gemini"}, {"prompt", "hi"}, {"cwd", nullptr}}),
              Answer(Json(nullptr)));
    groups.push_back(pid_in(""));
    // Without this, the later check for zero members would pass for groups that never ran.
    for (int g : groups) ASSERT_GT(termtest::live_group_members(g), 0);

    end_page_sessions(states->get<TerminalState>(), ssh_terminals, states->get<ChatState>());

    // Checked without waiting: both states must be empty once the call returns, while events and
    // process deaths may follow later.
    EXPECT_EQ(open_terminals(), 0u);
    EXPECT_FALSE(chat_stored());
    for (auto& id : ids) EXPECT_TRUE(sink->wait_for_event("pty-exit", id)) << id;
    EXPECT_TRUE(sink->wait_for([](const auto& ev) {
        for (auto& e : ev)
            if (e.name == "chat-done") return true;
        return false;
    }));
    for (int g : groups)
        EXPECT_TRUE(termtest::eventually([&] { return termtest::live_group_members(g) == 0; })) << "group " << g;

    // With nothing left, it is a no-op; the new page starts its own.
    end_page_sessions(states->get<TerminalState>(), ssh_terminals, states->get<ChatState>());
    EXPECT_FALSE(spawn_sh().empty());
    EXPECT_EQ(open_terminals(), 1u);
}

}  // namespace
