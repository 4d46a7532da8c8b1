/*
 * Tests the git layer at two levels: pure functions fed literal strings, and named commands run
 * against real repositories in temporary directories. The fixture prepares an isolated git and an
 * empty repository; a test then edits files or runs git directly, calls a command through ok or
 * err with JSON arguments, and compares the returned JSON or error text. Most checks read state
 * back through get_git_info, so the summary is both a subject under test and the instrument for
 * checking staging and committing. Expected error texts are compared literally, so rewording a
 * message means changing these tests too.
 */
#include "filesystem/ssh_host.hpp"
#include "git/changes.hpp"
#include "git/info.hpp"
#include "git/runner.hpp"
#include "git/status.hpp"
#include "lib/work_queue.hpp"
#include "support/file_commands.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

// Members are initialised in declaration order and each default uses the one before it, so dir,
// repo and r must keep this order.
struct Git : CommandFixture {
    TempDir dir;
    fs::path repo = dir / "repo";
    std::string r = repo.string();

    // isolate_git comes first so that creating the repository already runs under the isolated
    // settings.
    Git() {
        isolate_git();
        init_repo(repo);
    }
    // Stages everything, including deletions and untracked files, so a test that needs a partly
    // staged tree has to call git add itself.
    void commit_all(const std::string& message) {
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", message});
    }
    // An explicit null connectionId means the local host; other tests leave the key out and get
    // the same local behaviour.
    Json info() { return ok("get_git_info", {{"path", r}, {"connectionId", nullptr}}); }
    // Keeps the order of the list, so a caller that doesn't care about order sorts both sides
    // first.
    std::vector<std::string> files_of(const Json& list) {
        std::vector<std::string> out;
        for (const auto& f : list) out.push_back(f["file"]);
        return out;
    }
};

// The s suffix is essential: it keeps embedded NUL bytes, whereas a string built from a plain
// literal would end at the first one. "MM a.txt\0"s is nine bytes, the last being the entry's
// terminator.
TEST(GitStatus, ParsesNulSeparatedEntries) {
    using namespace std::string_literals;
    struct Case {
        std::string what;
        std::string z;
        std::vector<std::pair<std::string, std::string>> staged, unstaged;
        std::vector<std::string> changed;  // file|status|kind
    } cases[] = {
        {"M M", "MM a.txt\0"s, {{"a.txt", "modified"}}, {{"a.txt", "modified"}}, {"a.txt|MM|modified"}},
        {"A space", "A  new.rs\0"s, {{"new.rs", "added"}}, {}, {"new.rs|A |added"}},
        {"space D first", " D gone.txt\0"s, {}, {{"gone.txt", "deleted"}}, {"gone.txt| D|deleted"}},
        {"untracked folder", "?? dir/\0"s, {}, {{"dir/", "untracked"}}, {"dir/|??|untracked"}},
        {"staged rename names the new path",
         "R  new name.txt\0old name.txt\0?? x\0"s,
         {{"new name.txt", "renamed"}},
         {{"x", "untracked"}},
         {"new name.txt|R |renamed", "x|??|untracked"}},
        {"conflict", "UU both.c\0"s, {{"both.c", "other"}}, {{"both.c", "other"}}, {"both.c|UU|other"}},
        {"A M: X decides", "AM f\0"s, {{"f", "added"}}, {{"f", "modified"}}, {"f|AM|added"}},
        {"names are not quoted",
         "?? \"q\" и пробел\0"s,
         {},
         {{"\"q\" и пробел", "untracked"}},
         {"\"q\" и пробел|??|untracked"}},
        {"short entries skipped", "M\0??\0MM \0"s, {{"", "modified"}}, {{"", "modified"}}, {"|MM|modified"}},
        {"invalid bytes replaced", "?? a\xff\0"s, {}, {{"a\xEF\xBF\xBD", "untracked"}}, {"a\xEF\xBF\xBD|??|untracked"}},
        {"empty", "", {}, {}, {}},
    };
    // The records are flattened to standard pairs and strings, which compare directly and print
    // readably when a case fails.
    for (const auto& c : cases) {
        auto s = parse_porcelain_status(c.z);
        std::vector<std::pair<std::string, std::string>> staged, unstaged;
        for (const auto& f : s.staged) staged.emplace_back(f.file, f.kind);
        for (const auto& f : s.unstaged) unstaged.emplace_back(f.file, f.kind);
        std::vector<std::string> changed;
        for (const auto& f : s.changed) changed.push_back(f.file + "|" + f.status + "|" + f.kind);
        EXPECT_EQ(staged, c.staged) << c.what;
        EXPECT_EQ(unstaged, c.unstaged) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
    }
    // With NUL separators a rename takes two fields, the new name first and the old one second.
    // The old name must be consumed with its entry, or it would be read as an entry of its own;
    // origins keeps it as a (new, old) pair.
    auto renamed = parse_porcelain_status("R  b\0a\0"s);
    EXPECT_EQ(renamed.origins, (std::vector<std::pair<std::string, std::string>>{{"b", "a"}}));
}

// Compares the dumped text, which fixes the key order as well as the values. A record that is not
// a repository writes isGit alone. No count is assigned below, so the 1, 0 and 1 in the second
// text come from the lengths of the three lists.
TEST(GitRecords, KeyOrder) {
    GitInfo none;
    EXPECT_EQ(Json(none).dump(), R"({"isGit":false})");
    GitInfo repo;
    repo.is_git = true;
    repo.changed_files = {{"a", " M", "modified"}};
    repo.unstaged_files = {{"a", "modified"}};
    EXPECT_EQ(
        Json(repo).dump(),
        R"({"ahead":0,"behind":0,"branch":"","changedCount":1,"changedFiles":[{"file":"a","kind":"modified","status":" M"}],)"
        R"("commitHash":"","commitMessage":"","commitTime":"","isGit":true,"stagedCount":0,"stagedFiles":[],)"
        R"("unstagedCount":1,"unstagedFiles":[{"file":"a","kind":"modified"}]})");
    EXPECT_EQ(Json(CommitResult{"abc1234", " msg "}).dump(), R"({"hash":"abc1234","message":" msg "})");
}

// Only a tab separates the two numbers, and each side is parsed on its own: a side that fails
// becomes 0 without spoiling the other. "3 5" is one bad field, hence 0 and 0, while "-1\t2" still
// gives 2 behind. 4294967295 is the largest 32-bit value and is kept; one more overflows to 0.
// Text after a second tab is ignored.
TEST(GitAheadBehind, Parsing) {
    struct Case {
        std::string text;
        std::uint32_t ahead, behind;
    } cases[] = {{"3\t5", 3, 5},  {"0\t0", 0, 0},   {"+2\t7", 2, 7},
                 {"3 5", 0, 0},   {"", 0, 0},       {"4", 4, 0},
                 {"-1\t2", 0, 2}, {"+\t1", 0, 1},   {"4294967295\t4294967296", 4294967295u, 0},
                 {"1x\t2", 0, 2}, {"1\t2\t3", 1, 2}};
    for (const auto& c : cases) {
        auto [a, b] = parse_ahead_behind(c.text);
        EXPECT_EQ(a, c.ahead) << c.text;
        EXPECT_EQ(b, c.behind) << c.text;
    }
}

TEST(GitRunner, OutcomesAndTexts) {
    isolate_git();
    TempDir dir;
    // Not a repository: git's own message, trimmed, after "git error: ".
    auto outside = run_git(local_host(), dir.str(), {"rev-parse", "--show-toplevel"});
    // ASSERT rather than EXPECT, because the next lines read error(), which makes sense only on a
    // failed result.
    ASSERT_FALSE(outside);
    // rfind with position 0 can match only at the very start, so comparing it with 0 is a prefix
    // test. The same idiom is used throughout the file.
    EXPECT_EQ(outside.error().display().rfind("git error: fatal: not a git repository", 0), 0u)
        << outside.error().display();
    EXPECT_NE(outside.error().display().back(), '\n');  // trimmed

    // A missing working directory stops the process from starting at all, which reads differently
    // from a git that ran and refused. git_output reports both as an absent value.
    auto missing = run_git(local_host(), dir.str() + "/missing", {"status"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Failed to run git: No such file or directory (os error 2)");
    EXPECT_EQ(git_output(local_host(), dir.str() + "/missing", {"status"}), std::nullopt);

    // A non-zero exit with nothing on standard error.
    auto silent = run_git(local_host(), dir.str(), {"-c", "alias.nope=!false", "nope"});
    // The "git error: " prefix stays even when there is no message to follow it.
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().display(), "git error: ");

    // Invalid UTF-8: replaced by run_git, absent from git_output; leading space kept by End only.
    init_repo(dir.path());
    // The shell's printf turns \377 into the byte 0xFF, which is never valid UTF-8, and run_git
    // puts U+FFFD (EF BF BD) in its place. The expected literal is split before b because b is a
    // hex digit and would otherwise be swallowed by the \xBD escape.
    EXPECT_EQ(run_git(local_host(), dir.str(), {"-c", "alias.bytes=!printf ' a\\377b\\n'", "bytes"}).value(),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(git_output(local_host(), dir.str(), {"-c", "alias.bytes=!printf ' a\\377b\\n'", "bytes"}), std::nullopt);
    // The leading space matters to callers that read status columns: " M x" trimmed at both ends,
    // as the default on the next check does, becomes "M x" and moves the letter to the index
    // column.
    EXPECT_EQ(git_output(local_host(), dir.str(), {"-c", "alias.sp=!printf ' M x\\n'", "sp"}, platform::Trim::End),
              " M x");
    EXPECT_EQ(git_output(local_host(), dir.str(), {"-c", "alias.sp=!printf ' M x\\n'", "sp"}), "M x");
    // Output of nothing but whitespace is still a success, so the result is an empty string and
    // not an absent value.
    EXPECT_EQ(git_output(local_host(), dir.str(), {"-c", "alias.ws=!printf '  \\n'", "ws"}), "");
}

TEST_F(Git, NotARepository) {
    TempDir plain;
    EXPECT_EQ(ok("get_git_info", {{"path", plain.str()}}).dump(), R"({"isGit":false})");
    EXPECT_EQ(ok("get_git_info", {{"path", plain.str() + "/missing"}}).dump(), R"({"isGit":false})");
    // The .git directory exists and belongs to a repository, but it is not inside a work tree, so
    // it counts as no repository.
    EXPECT_EQ(ok("get_git_info", {{"path", r + "/.git"}}).dump(), R"({"isGit":false})");
    // Remote summaries fold every failure into absence, so an unknown connection is no repository.
    EXPECT_EQ(ok("get_git_info", {{"path", r}, {"connectionId", "c1"}}).dump(), R"({"isGit":false})");
}

TEST_F(Git, SummaryOfAFreshAndACommittedRepository) {
    write_bytes(repo / "a.txt", "one\n");
    // Before the first commit HEAD already names a branch but points at no commit, so branch is
    // filled while the commit fields stay empty.
    Json fresh = info();
    EXPECT_EQ(fresh["isGit"], true);
    EXPECT_EQ(fresh["branch"], "main");
    EXPECT_EQ(fresh["commitHash"], "");
    EXPECT_EQ(fresh["commitMessage"], "");
    EXPECT_EQ(fresh["commitTime"], "");
    EXPECT_EQ(fresh["changedFiles"], Json::parse(R"([{"file":"a.txt","kind":"untracked","status":"??"}])"));
    EXPECT_EQ(fresh["ahead"], 0);
    EXPECT_EQ(fresh["behind"], 0);

    commit_all("First commit");
    write_bytes(repo / "a.txt", "two\n");  // a worktree-only change: " M" on the first line
    Json s = info();
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ahead", "behind", "branch", "changedCount", "changedFiles", "commitHash",
                                              "commitMessage", "commitTime", "isGit", "stagedCount", "stagedFiles",
                                              "unstagedCount", "unstagedFiles"}));
    // The helper returns git's output with its final newline, which the substr below removes
    // before comparing.
    std::string head = git(repo, {"rev-parse", "--short", "HEAD"});
    EXPECT_EQ(s["commitHash"], head.substr(0, head.size() - 1));
    EXPECT_EQ(s["commitMessage"], "First commit");
    // Only presence is checked, since the text is relative to the current time.
    EXPECT_FALSE(s["commitTime"].get<std::string>().empty());
    EXPECT_EQ(s["unstagedFiles"], Json::parse(R"([{"file":"a.txt","kind":"modified"}])"));
    EXPECT_EQ(s["stagedCount"], 0);
    // Guards the leading space of the first entry, which would be lost if the status output were
    // trimmed at its start.
    EXPECT_EQ(s["changedFiles"][0]["status"], " M");

    // A detached HEAD has a commit but no branch name, and the summary shows that as an empty
    // branch.
    git(repo, {"checkout", "-q", "--detach"});
    EXPECT_EQ(info()["branch"], "");
}

// The head line runs on a queue beside the status; a queue that drops it (the pool stopped at
// quit) must neither hang the summary nor change it.
TEST_F(Git, TheSummaryIsWholeWhileThePoolIsStopped) {
    write_bytes(repo / "a.txt", "one\n");
    commit_all("First commit");
    // Dated years back, so that the summary's relative time reads the same on both calls.
    git(repo, {"commit", "-q", "--amend", "--no-edit", "--date=2020-01-01T00:00:00Z"});
    git(repo, {"rebase", "-q", "--committer-date-is-author-date", "--root"});
    Json running = info();
    // Makes sure the reference summary really holds the head line; otherwise two equally
    // incomplete summaries would compare equal.
    ASSERT_EQ(running["commitMessage"], "First commit");
    // The pool is shared by the whole process, so it is resumed before the comparison and later
    // tests find it running.
    WorkPool::shared().stop(std::chrono::milliseconds(0));
    Json stopped = info();
    WorkPool::shared().resume();
    EXPECT_EQ(stopped, running);
}

TEST_F(Git, AheadAndBehindItsUpstream) {
    write_bytes(repo / "a", "1");
    commit_all("one");
    fs::path clone = dir / "clone";
    // Cloning also sets the clone's branch to track its origin, which gives the counts an upstream
    // to compare with.
    git(dir.path(), {"clone", "-q", r, clone.string()});
    write_bytes(repo / "b", "2");
    commit_all("upstream moves");
    // The fetch moves the clone's remote-tracking branch to the new upstream commit without
    // merging it. With two local commits added afterwards, the histories diverge by 2 ahead and 1
    // behind.
    git(clone, {"fetch", "-q"});
    write_bytes(clone / "c", "3");
    git(clone, {"add", "-A"});
    git(clone, {"commit", "-q", "-m", "local 1"});
    write_bytes(clone / "d", "4");
    git(clone, {"add", "-A"});
    git(clone, {"commit", "-q", "-m", "local 2"});
    Json s = ok("get_git_info", {{"path", clone.string()}});
    EXPECT_EQ(s["ahead"], 2);
    EXPECT_EQ(s["behind"], 1);
}

// core.fsmonitor can name a program for git to run during a status. The script leaves a marker
// file, so the marker's absence shows that the query did not start it.
TEST_F(Git, QueriesRunNoProgramThatTheRepositoryNames) {
    write_bytes(repo / "a", "1");
    commit_all("one");
    fs::path marker = dir / "fsmonitor-ran";
    write_bytes(dir / "monitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    // Without the execute permission the script could not run in any case, and the missing marker
    // would prove nothing.
    fs::permissions(dir / "monitor.sh", fs::perms::owner_all);
    // Set after commit_all, so that the test's own git add cannot start the script and create the
    // marker.
    git(repo, {"config", "core.fsmonitor", (dir / "monitor.sh").string()});
    write_bytes(repo / "a", "2");
    // The edit must still be found, so the monitor is bypassed without losing the change.
    EXPECT_EQ(info()["changedCount"], 1);
    EXPECT_FALSE(fs::exists(marker));
}

// The names cover what tends to break between a list and a command line: spaces, both kinds of
// quote, non-ASCII letters, a leading dash that could pass for an option, and brackets, which are
// special in a pathspec.
TEST_F(Git, StageAndUnstageRealPaths) {
    const std::vector<std::string> names = {"with space.txt", "it's \"quoted\".txt", "привет мир.md", "-dash.txt",
                                            "[id].tsx"};
    write_bytes(repo / "base", "b");
    commit_all("base");
    for (const auto& n : names) write_bytes(repo / n, n);
    write_bytes(repo / "[x].tsx", "glob bait");  // must not ride along with "[id].tsx"

    Json s = info();
    auto unstaged = files_of(s["unstagedFiles"]);
    for (const auto& n : names) EXPECT_NE(std::find(unstaged.begin(), unstaged.end(), n), unstaged.end()) << n;

    // Stage exactly what the status lists hold.
    std::vector<std::string> to_stage;
    for (const auto& f : s["unstagedFiles"])
        if (f["file"] != "[x].tsx") to_stage.push_back(f["file"]);
    // A successful staging command returns JSON null.
    EXPECT_EQ(ok("git_stage", {{"path", r}, {"files", to_stage}, {"connectionId", nullptr}}), Json());
    Json staged = info();
    auto staged_files = files_of(staged["stagedFiles"]);
    // Both lists are sorted because only the set of staged files matters here.
    std::sort(staged_files.begin(), staged_files.end());
    std::sort(to_stage.begin(), to_stage.end());
    EXPECT_EQ(staged_files, to_stage);
    EXPECT_EQ(files_of(staged["unstagedFiles"]), std::vector<std::string>{"[x].tsx"});

    EXPECT_EQ(ok("git_unstage", {{"path", r}, {"files", to_stage}}), Json());
    Json back = info();
    EXPECT_EQ(back["stagedCount"], 0);
    // Unstaging new files makes them untracked again, so all five names plus "[x].tsx" are listed:
    // six entries.
    EXPECT_EQ(back["unstagedCount"], names.size() + 1);
}

// Status paths are relative to the top of the repository even when the project is a subfolder.
// Stage and diff must read them the same way; taken relative to app, "app/main.c" would mean
// app/app/main.c.
TEST_F(Git, PathsFromASubfolderProject) {
    write_bytes(repo / "app/main.c", "int main;");
    commit_all("base");
    write_bytes(repo / "app/main.c", "int main(void);");
    std::string app = (repo / "app").string();
    Json s = ok("get_git_info", {{"path", app}});
    ASSERT_EQ(files_of(s["unstagedFiles"]), std::vector<std::string>{"app/main.c"});
    ok("git_stage", {{"path", app}, {"files", {"app/main.c"}}});
    EXPECT_EQ(files_of(ok("get_git_info", {{"path", app}})["stagedFiles"]), std::vector<std::string>{"app/main.c"});
    EXPECT_NE(ok("git_diff", {{"path", app}, {"file", "app/main.c"}, {"staged", true}})
                  .get<std::string>()
                  .find("+int main(void);"),
              std::string::npos);
}

TEST_F(Git, UnstagingARenameUnstagesBothNames) {
    write_bytes(repo / "old name.txt", "content\n");
    commit_all("base");
    // git mv updates the index too, so the rename is already staged when the summary is taken.
    git(repo, {"mv", "old name.txt", "новое имя.txt"});
    Json s = info();
    ASSERT_EQ(s["stagedFiles"], Json::parse(R"([{"file":"новое имя.txt","kind":"renamed"}])"));
    ASSERT_EQ(s["changedFiles"][0]["status"], "R ");

    // In the index a rename is a deletion of the old name plus an addition of the new one, but the
    // caller knows only the new name. Resetting that alone would leave the deletion staged, so the
    // command has to find the old name itself.
    ok("git_unstage", {{"path", r}, {"files", {"новое имя.txt"}}});
    Json after = info();
    EXPECT_EQ(after["stagedCount"], 0);
    std::map<std::string, std::string> unstaged;
    for (const auto& f : after["unstagedFiles"]) unstaged[f["file"]] = f["kind"];
    // With both halves unstaged the rename is no longer paired: the old name is missing from the
    // work tree and the new one is untracked.
    EXPECT_EQ(unstaged,
              (std::map<std::string, std::string>{{"old name.txt", "deleted"}, {"новое имя.txt", "untracked"}}));
}

// One edit, one deletion and one new file, so each direction must move all three kinds of change.
TEST_F(Git, StageAllUnstageAll) {
    write_bytes(repo / "keep", "1");
    write_bytes(repo / "gone", "1");
    commit_all("base");
    write_bytes(repo / "keep", "2");
    fs::remove(repo / "gone");
    write_bytes(repo / "new", "3");
    ok("git_stage_all", {{"path", r}});
    Json s = info();
    EXPECT_EQ(s["stagedCount"], 3);
    EXPECT_EQ(s["unstagedCount"], 0);
    ok("git_unstage_all", {{"path", r}});
    s = info();
    EXPECT_EQ(s["stagedCount"], 0);
    EXPECT_EQ(s["unstagedCount"], 3);
}

TEST_F(Git, CommitResult) {
    write_bytes(repo / "a", "1");
    git(repo, {"add", "a"});
    Json c = ok("git_commit", {{"path", r}, {"message", "  Add a\n\nbody  "}, {"connectionId", nullptr}});
    // The message comes back exactly as sent, with its outer spaces, whatever clean-up git applies
    // to the stored commit.
    EXPECT_EQ(c["message"], "  Add a\n\nbody  ");
    std::string head = git(repo, {"rev-parse", "--short", "HEAD"});
    EXPECT_EQ(c["hash"], head.substr(0, head.size() - 1));
    EXPECT_EQ(Json(c).dump().rfind(R"({"hash":)", 0), 0u);

    // Commits keep their hooks.
    write_bytes(repo / ".git/hooks/pre-commit", "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
    // Git skips a hook that is not executable, and the commit would then succeed.
    fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
    write_bytes(repo / "b", "2");
    git(repo, {"add", "b"});
    EXPECT_EQ(err("git_commit", {{"path", r}, {"message", "Add b"}}), "git error: hook says no");
}

TEST_F(Git, CommitFailures) {
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {{{"path", r}, {"message", " \n\t\u3000"}}, "Commit message cannot be empty"},
        {{{"path", r}, {"message", ""}, {"connectionId", "c1"}}, "Commit message cannot be empty"},
        {{{"path", r}, {"message", "x"}, {"connectionId", "c1"}}, "Connection not found: c1"},
        {{{"path", r + "/missing"}, {"message", "x"}}, "Failed to run git: No such file or directory (os error 2)"},
        {{{"path", r}},
         "invalid args `message` for command `git_commit`: command git_commit missing required key message"},
    };
    for (const auto& c : cases) EXPECT_EQ(err("git_commit", c.args), c.error) << c.args.dump();
    // Nothing staged: git's own refusal.
    EXPECT_EQ(err("git_commit", {{"path", r}, {"message", "x"}}).rfind("git error: ", 0), 0u);
}

// What the panel offers in a merge stopped by a conflict: the commit is git's to refuse, staging
// the resolved file marks it resolved, and the same commit then records the merge.
TEST_F(Git, AMergeStoppedByAConflict) {
    write_bytes(repo / "a.txt", "base\n");
    commit_all("base");
    git(repo, {"checkout", "-q", "-b", "other"});
    write_bytes(repo / "a.txt", "theirs\n");
    commit_all("theirs");
    git(repo, {"checkout", "-q", "main"});
    write_bytes(repo / "a.txt", "ours\n");
    commit_all("ours");
    // Run directly because a non-zero exit is the wanted outcome here, and the status is needed to
    // prove that the conflict happened.
    auto merge = platform::run_process(
        {.argv = {"git", "merge", "-q", "other"}, .cwd = repo, .timeout = std::chrono::seconds(20)});
    ASSERT_TRUE(merge);
    ASSERT_NE(merge->status, 0) << "the merge was expected to conflict";
    // Remembered to show that the refused commit did not move HEAD.
    const std::string before = git(repo, {"rev-parse", "HEAD"});

    std::string refusal = err("git_commit", {{"path", r}, {"message", "Merge other"}});
    EXPECT_EQ(refusal.rfind("git error: ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("unmerged"), std::string::npos) << refusal;
    EXPECT_EQ(git(repo, {"rev-parse", "HEAD"}), before);

    write_bytes(repo / "a.txt", "both\n");
    EXPECT_EQ(ok("git_stage", {{"path", r}, {"files", {"a.txt"}}}), Json());
    Json s = info();
    // The resolved file differs from "ours" in HEAD, so it is plainly modified and no longer
    // listed as a conflict.
    EXPECT_EQ(s["stagedFiles"], Json::parse(R"([{"file":"a.txt","kind":"modified"}])"));
    EXPECT_EQ(s["unstagedCount"], 0);

    Json c = ok("git_commit", {{"path", r}, {"message", "Merge other"}});
    // %P prints the parent hashes separated by spaces, so a merge of two parents contains exactly
    // one space.
    std::string parents = git(repo, {"log", "-1", "--format=%P"});
    EXPECT_EQ(std::count(parents.begin(), parents.end(), ' '), 1) << parents;
    // Git keeps MERGE_HEAD while a merge is in progress; its absence shows that the commit
    // concluded the merge.
    EXPECT_FALSE(fs::exists(repo / ".git/MERGE_HEAD"));
    EXPECT_EQ(info()["changedCount"], 0);
    EXPECT_FALSE(c["hash"].get<std::string>().empty());
}

// Staging that git refuses reports git's own words and leaves the index as it was.
TEST_F(Git, StagingRefusedByGit) {
    write_bytes(repo / "a.txt", "1");
    commit_all("base");
    write_bytes(repo / "a.txt", "2");
    write_bytes(repo / "gone.txt", "listed, then removed");
    ASSERT_EQ(info()["unstagedCount"], 2);
    // Removed after the summary listed it, as happens when a panel acts on a list that has gone
    // stale.
    fs::remove(repo / "gone.txt");
    std::string gone = err("git_stage", {{"path", r}, {"files", {"gone.txt"}}});
    // The name reaches git as a literal pathspec from the top, and git quotes it back so.
    EXPECT_EQ(gone.rfind("git error: fatal: pathspec '", 0), 0u) << gone;
    EXPECT_NE(gone.find("gone.txt' did not match any files"), std::string::npos) << gone;

    // Git takes index.lock before writing the index and refuses if the file exists, so an empty
    // file is enough to imitate another git process at work.
    write_bytes(repo / ".git/index.lock", "");
    std::string locked = err("git_stage", {{"path", r}, {"files", {"a.txt"}}});
    EXPECT_EQ(locked.rfind("git error: fatal: Unable to create '", 0), 0u) << locked;
    EXPECT_NE(locked.find("index.lock': File exists."), std::string::npos) << locked;
    EXPECT_EQ(err("git_stage_all", {{"path", r}}), locked);
    // The summary still works while the lock exists, since reading the status does not need it.
    EXPECT_EQ(info()["stagedCount"], 0);

    fs::remove(repo / ".git/index.lock");
    EXPECT_EQ(ok("git_stage", {{"path", r}, {"files", {"a.txt"}}}), Json());
    EXPECT_EQ(info()["stagedFiles"], Json::parse(R"([{"file":"a.txt","kind":"modified"}])"));
}

// Three versions exist at once: "one" in HEAD, "two" in the index and "three" in the work tree.
// The staged diff compares the first pair and the unstaged diff the second, so mixing them up
// would show in the text.
TEST_F(Git, DiffStagedAndUnstaged) {
    write_bytes(repo / "f.txt", "one\n");
    commit_all("base");
    write_bytes(repo / "f.txt", "two\n");
    git(repo, {"add", "f.txt"});
    write_bytes(repo / "f.txt", "three\n");
    std::string unstaged = ok("git_diff", {{"path", r}, {"file", "f.txt"}, {"staged", false}});
    std::string staged = ok("git_diff", {{"path", r}, {"file", "f.txt"}, {"staged", true}});
    EXPECT_NE(unstaged.find("-two\n+three"), std::string::npos) << unstaged;
    EXPECT_NE(staged.find("-one\n+two"), std::string::npos) << staged;
    EXPECT_NE(unstaged.back(), '\n');
    write_bytes(repo / "same.txt", "x");
    commit_all("same");
    // A file without changes gives an empty string and not an error.
    EXPECT_EQ(ok("git_diff", {{"path", r}, {"file", "same.txt"}, {"staged", false}}), "");
    EXPECT_EQ(err("git_diff", {{"path", r}, {"file", "f.txt"}}),
              "invalid args `staged` for command `git_diff`: command git_diff missing required key staged");
    EXPECT_EQ(err("git_diff", {{"path", r}, {"file", "f.txt"}, {"staged", true}, {"connectionId", "c2"}}),
              "Connection not found: c2");
}

TEST_F(Git, RemoteFormsMeetTheRegistry) {
    // An empty list succeeds before any lookup; everything else asks for the connection.
    EXPECT_EQ(ok("git_stage", {{"path", r}, {"files", Json::array()}, {"connectionId", "nope"}}), Json());
    EXPECT_EQ(ok("git_unstage", {{"path", r}, {"files", Json::array()}, {"connectionId", "nope"}}), Json());
    for (const char* cmd : {"git_stage", "git_unstage"})
        EXPECT_EQ(err(cmd, {{"path", r}, {"files", {"a"}}, {"connectionId", "nope"}}), "Connection not found: nope");
    // An empty connectionId is still a remote id and is looked up, unlike null or a missing key.
    // The error therefore ends right after the colon and space.
    for (const char* cmd : {"git_stage_all", "git_unstage_all"})
        EXPECT_EQ(err(cmd, {{"path", r}, {"connectionId", ""}}), "Connection not found: ");
}

// A word is wrapped in single quotes, where the shell treats $, backticks, backslashes and
// newlines as plain text. A single quote cannot appear inside them, so each one closes the quotes,
// adds \' and reopens them: it's becomes 'it'\''s'. An empty word needs '' or it would vanish from
// the command line.
TEST(GitShellQuote, Words) {
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("a b\n$HOME`x`\\"), "'a b\n$HOME`x`\\'");
    EXPECT_EQ(quote_all({"a b", "c'd"}), (std::vector<std::string>{"'a b'", "'c'\\''d'"}));
    EXPECT_EQ(quote_all({}), std::vector<std::string>{});
    // `sh -c` with the whole line as one word: the login shell only ever sees a quoted word, its
    // quotes and backslashes outside single quotes, where fish reads them alike.
    EXPECT_EQ(remote_git_command_line("/srv/my app", "status"),
              "sh -c 'cd -- '\"'\"'/srv/my app'\"'\"' && git status'");
    // Every word reaches a real shell intact.
    auto r = platform::run_process(
        {.argv = {"sh", "-c", "printf '%s|' " + shell_quote("it's") + " " + shell_quote("$HOME `id`")}});
    ASSERT_TRUE(r);
    // printf repeats its format for each argument, so exactly two bars show that two words
    // arrived, with nothing split or expanded.
    EXPECT_EQ(r->out, "it's|$HOME `id`|");
}

TEST_F(Git, QueriesLeaveTheRepositoryUntouched) {
    // Otherwise each summary would raise "git-changed", which asks for the next summary.
    write_bytes(repo / "a", "1");
    commit_all("one");
    write_bytes(repo / "a", "2");
    // Watching starts after the commit and the edit, so that the test's own git commands are not
    // what it observes.
    ok("start_watching", {{"path", r}});
    // A plain git status may rewrite the index to refresh its cached file data, and that is the
    // kind of write this test would notice.
    info();
    ok("git_diff", {{"path", r}, {"file", "a"}, {"staged", false}});
    // The absence of an event cannot be waited for, so an ordinary file change supplies one that
    // can. Once it arrives, the collected events are searched for git-changed.
    write_bytes(repo / "marker", "after the queries");
    ASSERT_TRUE(sink->wait_for([](const CapturingSink::Event& e) { return e.name == "fs-changed"; }));
    for (const auto& e : sink->events()) EXPECT_NE(e.name, "git-changed");
    ok("stop_watching", Json::object());
}

}  // namespace
