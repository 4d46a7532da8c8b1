// The file and git commands through both hosts, this machine and a real sshd on 127.0.0.1 that
// runs as the test's own user, so both reach the same folder: a diff runs none of the
// repository's programs on either, unstaging a rename takes its old path along, and a table of
// commands leaves the same answers and the same repository behind on both.
#include <algorithm>

#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "git/commands.hpp"
#include "platform/process.hpp"
#include "ssh/channels.hpp"
#include "support/marker_programs.hpp"

namespace moriv::test {
namespace {

const char* const kHosts[] = {"this machine", "the SSH connection"};

struct BothHosts : Connected, MarkerPrograms {
    TempDir dir{"moriv-hosts"};
    fs::path repo = dir / "repo";

    void SetUp() override {
        Connected::SetUp();
        states->manage(std::make_shared<WatcherState>());
        register_filesystem_commands(*registry);
        register_git_commands(*registry);
    }

    // Fixed dates, so the same steps make the same commits.
    void git(std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", repo.string()});
        auto r = platform::run_process(
            {.argv = args,
             .env = {{"GIT_AUTHOR_DATE", "2026-01-01T00:00:00Z"}, {"GIT_COMMITTER_DATE", "2026-01-01T00:00:00Z"}}});
        ASSERT_TRUE(r && r->status == 0) << args[3] << ": " << (r ? r->err : "not started");
    }
    void init() {
        fs::remove_all(repo);
        fs::create_directories(repo);
        git({"init", "-q", "-b", "main"});
        git({"config", "user.name", "Moriv Test"});
        git({"config", "user.email", "test@example.invalid"});
        git({"config", "commit.gpgsign", "false"});
    }
    // The command's answer (or error text) through host 0 (this machine) or 1 (the connection).
    Json through(int host, const std::string& command, Json args) {
        args["connectionId"] = host == 0 ? Json(nullptr) : Json("c");
        auto answer = call(command, std::move(args));
        return answer ? *answer : Json("error: " + answer.error());
    }
    // The repository as git tells it: index and work tree, and the commits' subjects.
    std::string snapshot() {
        auto status = platform::run_process(
            {.argv = {"git", "-C", repo.string(), "status", "--porcelain", "-z", "--untracked-files=all"}});
        auto log = platform::run_process({.argv = {"git", "-C", repo.string(), "log", "--format=%s"}});
        return (status ? status->out : "?") + "\n--\n" + (log ? log->out : "?");
    }
};

TEST_F(BothHosts, ADiffIsThePlainDiffAndRunsNoProgramOfTheRepository) {
    init();
    write_file(repo / ".gitattributes", "*.txt diff=hostile filter=hostile\n");
    write_file(repo / "a.txt", "one\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "one"});
    for (const auto& [key, value] : hostile_settings()) git({"config", key, value});
    write_file(repo / "a.txt", "two\n");

    for (int host : {0, 1}) {
        for (bool staged : {false, true}) {
            auto d = through(host, "git_diff", {{"path", repo.string()}, {"file", "a.txt"}, {"staged", staged}});
            if (staged) EXPECT_EQ(d, "") << kHosts[host];
            else EXPECT_NE(d.get<std::string>().find("-one\n+two"), std::string::npos) << kHosts[host] << ": " << d;
            EXPECT_EQ(ran(), std::vector<std::string>{}) << kHosts[host] << (staged ? ", staged" : "");
            forget_runs();
        }
    }
}

TEST_F(BothHosts, UnstagingARenameReturnsItsOldPathToTheIndex) {
    for (int host : {0, 1}) {
        init();
        write_file(repo / "old name.txt", "content\n");
        git({"add", "-A"});
        git({"commit", "-q", "-m", "base"});
        git({"mv", "old name.txt", "new name.txt"});
        Json args = {{"path", repo.string()}};
        ASSERT_EQ(through(host, "get_git_info", args)["stagedFiles"].size(), 1u) << kHosts[host];

        EXPECT_EQ(through(host, "git_unstage", {{"path", repo.string()}, {"files", {"new name.txt"}}}), nullptr);
        auto info = through(host, "get_git_info", args);
        EXPECT_EQ(info["stagedFiles"], Json::array()) << kHosts[host] << ": " << info.dump();
        EXPECT_EQ(snapshot(), std::string(" D old name.txt\0?? new name.txt\0", 32) + "\n--\nbase\n") << kHosts[host];
    }
}

TEST_F(BothHosts, EveryCommandAnswersAndChangesTheSameOnBoth) {
    // The project is a folder inside the work tree: the status lists name paths from its top.
    const fs::path project = repo / "sub";
    const std::string p = project.string();
    auto prepare = [&] {
        init();
        write_file(project / "[ab].txt", "one\n");
        write_file(project / "it's a.txt", "one\n");
        write_file(project / "old.txt", "old\n");
        write_file(repo / "top.txt", "one\n");
        git({"add", "-A"});
        git({"commit", "-q", "-m", "base"});
        write_file(project / "[ab].txt", "two\n");
        write_file(repo / "top.txt", "two\n");
        git({"add", "top.txt"});
        git({"mv", "sub/old.txt", "sub/new.txt"});
        write_file(project / "fresh.txt", "fresh\n");
    };
    struct Case {
        std::string command;
        Json args;
    };
    const Case cases[] = {
        {"get_git_info", {{"path", p}}},
        {"git_diff", {{"path", p}, {"file", "sub/[ab].txt"}, {"staged", false}}},
        {"git_diff", {{"path", p}, {"file", "top.txt"}, {"staged", true}}},
        {"git_diff", {{"path", p}, {"file", "sub/new.txt"}, {"staged", true}}},
        {"git_stage", {{"path", p}, {"files", {"sub/[ab].txt"}}}},
        {"git_stage", {{"path", p}, {"files", {"sub/fresh.txt", "top.txt", "sub/it's a.txt"}}}},
        {"git_stage", {{"path", p}, {"files", {"sub/none.txt"}}}},
        {"git_unstage", {{"path", p}, {"files", {"sub/new.txt"}}}},
        {"git_unstage", {{"path", p}, {"files", {"top.txt"}}}},
        {"git_stage_all", {{"path", p}}},
        {"git_unstage_all", {{"path", p}}},
        {"git_commit", {{"path", p}, {"message", "it's \"done\" $HOME"}}},
        {"git_commit", {{"path", p}, {"message", " \n"}}},
        {"read_dir", {{"path", p}}},
        {"read_file", {{"path", (project / "[ab].txt").string()}}},
        {"write_file", {{"path", (project / "it's a.txt").string()}, {"content", "saved\n"}}},
    };
    prepare();
    const std::string prepared = snapshot();
    for (const auto& c : cases) {
        Json answers[2];
        std::string after[2];
        for (int host : {0, 1}) {
            // Only a command that changed something needs the repository made again.
            if (snapshot() != prepared) prepare();
            answers[host] = through(host, c.command, c.args);
            // A new commit's hash holds the time it was made.
            if (answers[host].is_object() && answers[host].contains("hash")) {
                EXPECT_EQ(answers[host]["hash"].get<std::string>().size(), 7u) << answers[host];
                answers[host].erase("hash");
            }
            after[host] = snapshot();
        }
        EXPECT_EQ(answers[0], answers[1]) << c.command << " " << c.args.dump();
        EXPECT_EQ(after[0], after[1]) << c.command << " " << c.args.dump();
    }
}

}  // namespace
}  // namespace moriv::test
