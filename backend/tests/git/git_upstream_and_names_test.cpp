// The summary against a bare remote on this machine, the change commands with names of spaces and
// Cyrillic letters, and what every git command answers when there is no git to run.
#include <cstdlib>

#include "support/file_commands.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

struct GitRepo : CommandFixture {
    TempDir dir;
    fs::path repo = dir / "repo";
    std::string r = repo.string();

    GitRepo() {
        isolate_git();
        init_repo(repo);
    }
    void commit_file(const fs::path& where, const std::string& name, const std::string& text) {
        write_bytes(where / name, text);
        git(where, {"add", "--", name});
        git(where, {"commit", "-q", "-m", "change " + name});
    }
    Json info(const std::string& path) { return ok("get_git_info", {{"path", path}, {"connectionId", nullptr}}); }
    std::pair<int, int> ahead_behind(const std::string& path) {
        Json s = info(path);
        return {s["ahead"].get<int>(), s["behind"].get<int>()};
    }
    static std::string trimmed(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }
};

// Puts PATH back however the test ends.
class PathOverride {
public:
    explicit PathOverride(const std::string& value) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathOverride() {
        if (saved_) ::setenv("PATH", saved_->c_str(), 1);
        else ::unsetenv("PATH");
    }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST_F(GitRepo, AheadAndBehindAgainstALocalBareRemote) {
    fs::path remote = dir / "remote.git";
    fs::create_directories(remote);
    git(remote, {"init", "-q", "--bare"});
    commit_file(repo, "a.txt", "a\n");
    git(repo, {"remote", "add", "origin", remote.string()});
    git(repo, {"push", "-q", "-u", "origin", "main"});
    EXPECT_EQ(ahead_behind(r), std::make_pair(0, 0));

    commit_file(repo, "local.txt", "mine\n");
    EXPECT_EQ(ahead_behind(r), std::make_pair(1, 0));

    // Someone else pushes two commits; the summary sees them only after a fetch.
    fs::path other = dir / "other";
    git(dir.path(), {"clone", "-q", remote.string(), other.string()});
    commit_file(other, "theirs-1.txt", "1\n");
    commit_file(other, "theirs-2.txt", "2\n");
    git(other, {"push", "-q", "origin", "main"});
    EXPECT_EQ(ahead_behind(r), std::make_pair(1, 0));
    git(repo, {"fetch", "-q"});
    EXPECT_EQ(ahead_behind(r), std::make_pair(1, 2));

    // The summary never reaches the remote: with it gone the counts still come from the refs.
    fs::rename(remote, dir / "remote-moved.git");
    EXPECT_EQ(ahead_behind(r), std::make_pair(1, 2));
    fs::rename(dir / "remote-moved.git", remote);

    // Caught up again after a rebase and a push.
    git(repo, {"rebase", "-q", "origin/main"});
    git(repo, {"push", "-q"});
    EXPECT_EQ(ahead_behind(r), std::make_pair(0, 0));
    EXPECT_EQ(ahead_behind(other.string()), std::make_pair(0, 0));
    git(other, {"fetch", "-q"});
    EXPECT_EQ(ahead_behind(other.string()), std::make_pair(0, 1));

    // A branch without an upstream: 0 and 0, the rest of the summary as usual.
    git(repo, {"checkout", "-q", "-b", "topic"});
    commit_file(repo, "topic.txt", "t\n");
    Json topic = info(r);
    EXPECT_EQ(topic["branch"], "topic");
    EXPECT_EQ(topic["ahead"], 0);
    EXPECT_EQ(topic["behind"], 0);
    EXPECT_EQ(topic["commitMessage"], "change topic.txt");
}

TEST_F(GitRepo, ABranchCalledDetachedIsNotADetachedHead) {
    commit_file(repo, "a.txt", "a\n");
    git(repo, {"checkout", "-q", "-b", "(detached)"});
    EXPECT_EQ(info(r)["branch"], "(detached)");
    git(repo, {"checkout", "-q", "--detach"});
    Json detached = info(r);
    EXPECT_EQ(detached["branch"], "");
    EXPECT_EQ(detached["commitMessage"], "change a.txt");
}

TEST_F(GitRepo, StageDiffCommitWithSpacesAndCyrillic) {
    const std::vector<std::string> names = {"отчёт за май.txt", "папка с пробелом/заметки.md",
                                            "mixed Ёлка and tree.rs"};
    for (const auto& n : names) write_bytes(repo / n, "первая строка\n");
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});

    for (const auto& n : names) write_bytes(repo / n, "первая строка\nвторая строка\n");
    Json s = info(r);
    std::vector<std::string> listed;
    for (const auto& f : s["unstagedFiles"]) listed.push_back(f["file"]);
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(listed, expected);

    for (const auto& n : names) {
        std::string unstaged = ok("git_diff", {{"path", r}, {"file", n}, {"staged", false}, {"connectionId", nullptr}});
        EXPECT_NE(unstaged.find("+вторая строка"), std::string::npos) << n << ": " << unstaged;
        EXPECT_EQ(ok("git_diff", {{"path", r}, {"file", n}, {"staged", true}}), "") << n;
    }
    // Staging the first name only moves that file's diff to the index.
    EXPECT_EQ(ok("git_stage", {{"path", r}, {"files", {names[0]}}}), Json());
    std::string staged = ok("git_diff", {{"path", r}, {"file", names[0]}, {"staged", true}});
    EXPECT_NE(staged.find("+вторая строка"), std::string::npos) << staged;
    EXPECT_EQ(ok("git_diff", {{"path", r}, {"file", names[0]}, {"staged", false}}), "");
    EXPECT_NE(ok("git_diff", {{"path", r}, {"file", names[1]}, {"staged", false}}).get<std::string>(), "");

    // Unstage and stage again, then commit with a Cyrillic message.
    EXPECT_EQ(ok("git_unstage", {{"path", r}, {"files", {names[0]}}}), Json());
    EXPECT_EQ(info(r)["stagedCount"], 0);
    EXPECT_EQ(ok("git_stage", {{"path", r}, {"files", names}}), Json());
    EXPECT_EQ(info(r)["stagedCount"], names.size());

    const std::string message = "Добавить вторую строку в «отчёт»";
    Json c = ok("git_commit", {{"path", r}, {"message", message}, {"connectionId", nullptr}});
    EXPECT_EQ(c["message"], message);
    EXPECT_EQ(c["hash"], trimmed(git(repo, {"rev-parse", "--short", "HEAD"})));
    Json after = info(r);
    EXPECT_EQ(after["commitMessage"], message);
    EXPECT_EQ(after["changedCount"], 0);
    EXPECT_EQ(trimmed(git(repo, {"log", "-1", "--format=%B"})), message);
    // Every name went into the commit, by its real path.
    std::string committed = git(repo, {"-c", "core.quotePath=false", "show", "--name-only", "--format=", "HEAD"});
    for (const auto& n : names) EXPECT_NE(committed.find(n + "\n"), std::string::npos) << n;
}

TEST_F(GitRepo, WithoutGitOnThePath) {
    commit_file(repo, "a.txt", "a\n");
    write_bytes(repo / "a.txt", "changed\n");
    // A folder with things named git that are not programs: a plain file and a folder.
    fs::path bin = dir / "bin";
    write_bytes(bin / "git", "#!/bin/sh\necho not executable\n");
    fs::permissions(bin / "git", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dir / "bin2" / "git");
    const std::string failed = "Failed to run git: No such file or directory (os error 2)";

    for (const std::string& path : {bin.string(), bin.string() + ":" + (dir / "bin2").string()}) {
        PathOverride no_git(path);
        EXPECT_EQ(ok("get_git_info", {{"path", r}, {"connectionId", nullptr}}).dump(), R"({"isGit":false})") << path;
        struct Case {
            std::string command;
            Json args;
            std::string error;
        } cases[] = {
            {"git_stage", {{"path", r}, {"files", {"a.txt"}}}, failed},
            {"git_unstage", {{"path", r}, {"files", {"a.txt"}}}, failed},
            {"git_stage_all", {{"path", r}}, failed},
            {"git_unstage_all", {{"path", r}}, failed},
            {"git_commit", {{"path", r}, {"message", "m"}}, failed},
            {"git_diff", {{"path", r}, {"file", "a.txt"}, {"staged", false}}, failed},
            // Checks made before git is needed still answer first.
            {"git_commit", {{"path", r}, {"message", "  \n"}}, "Commit message cannot be empty"},
        };
        for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.error) << c.command << " " << c.args.dump();
        // Nothing to do needs no git.
        EXPECT_EQ(ok("git_stage", {{"path", r}, {"files", Json::array()}}), Json());
        EXPECT_EQ(ok("git_unstage", {{"path", r}, {"files", Json::array()}}), Json());
        // Statistics do not use git at all.
        EXPECT_EQ(ok("get_project_stats", {{"path", r}, {"connectionId", nullptr}})["totalFiles"], 1);
    }
    // With git back, nothing has changed in the repository.
    Json s = info(r);
    EXPECT_EQ(s["unstagedFiles"], Json::parse(R"([{"file":"a.txt","kind":"modified"}])"));
    EXPECT_EQ(s["stagedCount"], 0);
}

// A git that answers as a hostile machine's might (the remote summary reads the same answers):
// paths that leave the repository, a branch name that is not UTF-8 and holds escape sequences, a
// commit subject with control characters.
TEST_F(GitRepo, WhatGitAnswersIsCheckedBeforeThePageSeesIt) {
    fs::path bin = dir / "bin";
    const std::string entry =
        "1 .M N... 100644 100644 100644 " + std::string(40, 'a') + " " + std::string(40, 'a') + " ";
    write_bytes(bin / "git",
                "#!/bin/sh\n"
                "for a in \"$@\"; do case $a in\n"
                "  status) printf '# branch.oid " +
                    std::string(40, 'b') + "\\000# branch.head br\\377\\033[2Jx\\000" + entry + "ok.txt\\000" + entry +
                    "../../etc/passwd\\000" + entry +
                    "a/../../b\\000? /etc/shadow\\000? "
                    "fine/..x\\000'; exit 0;;\n"
                    "  log) printf 'abc1234\\000subject \\033]0;owned\\007 \\302\\233 done\\000"
                    "2 days ago'; exit 0;;\n"
                    "  config) exit 1;;\n"
                    "esac; done\n"
                    "exit 0\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    PathOverride fake(bin.string() + ":/usr/bin:/bin");
    Json s = info(r);
    ASSERT_EQ(s["isGit"], true) << s.dump();
    EXPECT_EQ(s["branch"], "br\xEF\xBF\xBD\xEF\xBF\xBD[2Jx");
    EXPECT_EQ(s["commitMessage"], "subject \xEF\xBF\xBD]0;owned\xEF\xBF\xBD \xEF\xBF\xBD done");
    EXPECT_EQ(s["commitHash"], "abc1234");
    std::vector<std::string> files;
    for (const auto& f : s["changedFiles"]) files.push_back(f["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{"ok.txt", "fine/..x"}));
    for (const auto& f : s["unstagedFiles"]) EXPECT_NE(f["file"], "../../etc/passwd");
}

}  // namespace
