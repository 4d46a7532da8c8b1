// Real answers of the file, git, database, preview and tool commands for the page's contract
// test (see support/answer_samples.hpp): a project folder that is a git repository with staged,
// changed and untracked files, a folder outside any repository, a migrated database and a
// running preview server.
#include <filesystem>
#include <memory>

#include "db/commands.hpp"
#include "db/database.hpp"
#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "git/commands.hpp"
#include "preview/commands.hpp"
#include "preview/state.hpp"
#include "ssh/state.hpp"
#include "support/answer_samples.hpp"
#include "support/commands.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"
#include "terminal/commands.hpp"

namespace moriv::test {
namespace {

struct LocalAnswers : ::testing::Test, CommandHarness<> {
    TempDir dir;
    fs::path project = dir.path() / "project";
    fs::path plain = dir.path() / "plain";
    std::shared_ptr<ServerManager> servers = std::make_shared<ServerManager>();

    void SetUp() override {
        auto db = db::init_at(dir.path() / "moriv");
        ASSERT_TRUE(db.has_value()) << db.error().display();
        states->manage(*db);
        states->manage(std::make_shared<SshManager>());
        states->manage(std::make_shared<WatcherState>());
        states->manage(servers);
        states->manage(std::make_shared<PreviewState>());
        declare(register_db_commands, register_filesystem_commands, register_git_commands, register_preview_commands,
                register_terminal_commands);

        init_repo(project);
        write_bytes(project / "index.js", "console.log(1)\n");
        write_bytes(project / "src" / "app.ts", "export {}\n");
        git(project, {"add", "-A"});
        git(project, {"commit", "-q", "-m", "first"});
        write_bytes(project / "index.js", "console.log(2)\n");
        write_bytes(project / "staged.txt", "new\n");
        git(project, {"add", "staged.txt"});
        write_bytes(project / "untracked.md", "# notes\n");
        write_bytes(plain / "a.txt", "a\n");
    }
    void TearDown() override { servers->stop_all(); }
};

TEST_F(LocalAnswers, WrittenForTheContractTest) {
    AnswerSamples samples("local");
    const std::string p = project.string();
    const Json here{{"path", p}, {"connectionId", nullptr}};
    samples.call(*this, "read_dir", here);
    samples.call(*this, "stat_file", {{"path", p + "/index.js"}, {"connectionId", nullptr}});
    samples.call(*this, "list_project_files", here);
    samples.call(*this, "get_project_stats", here);
    samples.call(*this, "get_git_info", here);
    samples.call(*this, "get_git_info", {{"path", plain.string()}, {"connectionId", nullptr}});
    samples.call(*this, "git_commit", {{"path", p}, {"message", "second"}, {"connectionId", nullptr}});
    samples.call(*this, "detect_cli_tools");

    Json created = samples.call(*this, "db_create_project", {{"name", "demo"}, {"path", p}});
    const Json id = created["id"];
    samples.call(*this, "db_get_or_create_project", {{"name", "demo"}, {"path", p}});
    samples.call(*this, "db_list_projects");
    samples.call(*this, "db_set_setting", {{"key", "theme"}, {"value", "dark"}});
    samples.call(*this, "db_get_setting", {{"key", "theme"}});
    samples.call(*this, "db_get_all_settings");
    samples.call(*this, "db_save_session",
                 {{"session", {{"id", "s1"}, {"project_id", id}, {"label", "shell"}, {"cwd", p}, {"sort_order", 0}}}});
    samples.call(*this, "db_list_sessions", {{"projectId", id}});
    samples.call(*this, "db_add_history", {{"entry", {{"project_id", id}, {"command", "ls"}, {"exit_code", 0}}}});
    samples.call(*this, "db_recent_history", {{"projectId", id}, {"limit", 5}});
    samples.call(*this, "db_search_history", {{"query", "ls"}, {"projectId", nullptr}});
    Json snippet = samples.call(*this, "db_create_snippet", {{"snippet", {{"title", "t"}, {"content", "echo"}}}});
    samples.call(*this, "db_use_snippet", {{"id", snippet["id"]}});
    samples.call(*this, "db_list_snippets", {{"cliName", nullptr}});
    samples.call(*this, "db_create_launch_config",
                 {{"config", {{"cli_name", "claude"}, {"profile_name", "p"}, {"config", "{}"}, {"project_id", id}}}});
    samples.call(*this, "db_list_launch_configs", {{"projectId", nullptr}});
    samples.call(
        *this, "db_save_chat_message",
        {{"message", {{"id", "m1"}, {"project_id", id}, {"role", "user"}, {"content", "hi"}, {"provider", "claude"}}}});
    samples.call(*this, "db_list_chat_messages", {{"projectId", id}, {"limit", 10}});

    Json server = samples.call(
        *this, "preview_start_server",
        {{"config", {{"name", "dev"}, {"command", "/bin/sh"}, {"args", {"-c", "echo ready; exec sleep 60"}}}}});
    ASSERT_TRUE(sink->wait_count("preview://server-log", 1));
    samples.call(*this, "preview_list_servers");
    samples.call(*this, "preview_server_logs", {{"id", server}, {"level", nullptr}, {"search", nullptr}});
    samples.write();
}

}  // namespace
}  // namespace moriv::test
