// A repository whose own configuration names programs: reading it runs none of them, nor those
// its submodules' configurations name, while a filter of the user's own configuration keeps
// working; how many git runs a summary takes; and output without end is an error, not memory.
#include <cstdlib>
#include <map>

#include "git/runner.hpp"
#include "support/file_commands.hpp"
#include "support/marker_programs.hpp"
#include "support/scoped_env.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

struct Hostile : CommandFixture, MarkerPrograms {
    TempDir dir;
    fs::path repo = dir / "repo";
    std::string r = repo.string();

    Hostile() { isolate_git(); }

    // A stand-in for gpg that signs anything.
    std::string signer() {
        fs::path p = dir / "bin" / "signer";
        write_bytes(p,
                    "#!/bin/sh\ncat > /dev/null\nprintf '\\n[GNUPG:] SIG_CREATED D 1 8 00 1 X\\n' >&2\n"
                    "printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nAAAA\\n-----END PGP SIGNATURE-----\\n'\n");
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
};

TEST_F(Hostile, ReadingRunsNoProgramOfTheRepositoryButTheUsersOwnFilters) {
    // The user's own configuration: an identity and a filter of theirs (as large-file storage is).
    fs::path global = dir / "global-config";
    write_bytes(global,
                "[user]\n\tname = Moriv Test\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n"
                "[filter \"keep\"]\n\tclean = " +
                    program("users-own-filter") + "\n\tsmudge = " + program("users-own-filter") +
                    "\n\trequired = true\n");
    ScopedEnv own("GIT_CONFIG_GLOBAL", global.string());

    init_repo(repo);
    write_bytes(repo / ".gitattributes",
                "*.txt filter=hostile diff=hostile\n*.md filter=included\n*.keep filter=keep\n*.eq filter=a=b\n");
    const std::vector<std::string> files = {"a.txt", "b.md", "c.keep", "d.eq"};
    for (const auto& f : files) write_bytes(repo / f, "one\n");
    git(repo, {"add", "-A"});
    // A signed head commit, so showing signatures would start the signing program.
    git(repo, {"-c", "gpg.program=" + signer(), "commit", "-q", "-S", "-m", "signed"});
    // A linked work tree reads the same configuration through a ".git" file.
    fs::path linked = dir / "linked";
    git(repo, {"worktree", "add", "-q", linked.string()});
    // A project folder with a ".git" folder that is no repository: git looks further up.
    fs::create_directories(repo / "sub" / ".git");

    auto local = hostile_settings();
    local.insert(local.end(), {
                                  {"pager.status", program("pager-status")},
                                  {"pager.diff", program("pager-diff")},
                                  {"pager.log", program("pager-log")},
                                  // Overrides the user's own filter: their program must run instead of this one.
                                  {"filter.keep.clean", program("override-of-users-filter")},
                                  {"filter.a=b.clean", program("filter-with-equals-sign")},
                                  {"filter.a=b.required", "true"},
                                  {"log.showSignature", "true"},
                                  {"gpg.program", program("signature-check")},
                                  {"include.path", (repo / ".git" / "more-config").string()},
                              });
    for (const auto& [key, value] : local) git(repo, {"config", key, value});
    // Settings reached through an include are the repository's too.
    write_bytes(repo / ".git" / "more-config", "[filter \"included\"]\n\tclean = " + program("included-filter") +
                                                   "\n\tprocess = " + program("included-process") +
                                                   "\n\trequired = true\n");
    // Same sizes and new times: git must read each file through its filter to see the change.
    for (const auto& f : files) write_bytes(repo / f, "two\n");
    for (const auto& f : files) write_bytes(linked / f, "two\n");

    const std::map<std::string, std::string> all_changed = {
        {"a.txt", " M"}, {"b.md", " M"}, {"c.keep", " M"}, {"d.eq", " M"}};
    for (const fs::path& project : {repo, linked, repo / "sub"}) {
        forget_runs();
        Json s = ok("get_git_info", {{"path", project.string()}, {"connectionId", nullptr}});
        EXPECT_EQ(s["commitMessage"], "signed") << project;
        std::map<std::string, std::string> changed;
        for (const auto& f : s["changedFiles"]) changed[f["file"]] = f["status"];
        EXPECT_EQ(changed, all_changed) << project;
        EXPECT_EQ(ran(), std::vector<std::string>{"users-own-filter"}) << "after get_git_info in " << project;
    }

    for (const auto& f : files) {
        for (bool staged : {false, true}) {
            forget_runs();
            auto d = call("git_diff", {{"path", r}, {"file", f}, {"staged", staged}});
            ASSERT_TRUE(d.has_value()) << f << ": " << d.error();
            if (!staged) EXPECT_NE(d->get<std::string>().find("-one\n+two"), std::string::npos) << f << ": " << *d;
            else EXPECT_EQ(*d, "") << f;
            for (const auto& name : ran()) EXPECT_EQ(name, "users-own-filter") << f << (staged ? " staged" : "");
        }
    }

    // Changing commands run the repository's filters (staging must clean a file, and this one's
    // process filter fails), but not its fsmonitor.
    forget_runs();
    (void)call("git_stage", {{"path", r}, {"files", {"c.keep"}}});
    (void)call("git_unstage", {{"path", r}, {"files", {"c.keep"}}});
    (void)call("git_stage_all", {{"path", r}});
    (void)call("git_unstage_all", {{"path", r}});
    (void)call("git_stage", {{"path", r}, {"files", {"c.keep"}}});
    (void)call("git_commit", {{"path", r}, {"message", "second"}});
    auto after = ran();
    EXPECT_EQ(std::count(after.begin(), after.end(), "fsmonitor"), 0);
}

TEST_F(Hostile, ReadingRunsNoProgramThatASubmoduleNames) {
    fs::path global = dir / "global-config";
    write_bytes(global,
                "[user]\n\tname = Moriv Test\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n"
                "[protocol \"file\"]\n\tallow = always\n"
                "[filter \"keep\"]\n\tclean = " +
                    program("users-own-filter") + "\n\tsmudge = " + program("users-own-filter") +
                    "\n\trequired = true\n");
    ScopedEnv own("GIT_CONFIG_GLOBAL", global.string());

    // What every submodule's own configuration sets, and the files that pick the filters.
    auto arm = [&](const fs::path& git_dir, const std::string& who) {
        const std::vector<std::pair<std::string, std::string>> settings = {
            {"core.fsmonitor", program(who + "-fsmonitor")},
            {"diff.external", program(who + "-external-diff")},
            {"diff.hostile.textconv", program(who + "-textconv")},
            {"filter.hostile.clean", program(who + "-filter-clean")},
            {"filter.hostile.smudge", program(who + "-filter-smudge")},
            {"filter.hostile.required", "true"},
            {"filter.process.process", program(who + "-filter-process")},
            {"filter.process.required", "true"},
            {"filter.keep.clean", program(who + "-override-of-users-filter")},
        };
        for (const auto& [key, value] : settings) git(git_dir, {"config", "--file", "config", key, value});
    };
    auto fill = [&](const fs::path& work_tree) {
        init_repo(work_tree);
        write_bytes(work_tree / ".gitattributes",
                    "*.txt filter=hostile diff=hostile\n*.p filter=process\n*.keep filter=keep\n");
        for (const char* f : {"a.txt", "b.p", "c.keep"}) write_bytes(work_tree / f, "one\n");
        git(work_tree, {"add", "-A"});
        git(work_tree, {"commit", "-q", "-m", "base"});
    };

    // A submodule as `submodule add` makes it (its repository kept in the superproject's), one
    // nested in it, and a repository added as a gitlink that no .gitmodules names.
    fs::path upstream = dir / "upstream";
    fill(upstream);
    init_repo(repo);
    git(repo, {"submodule", "add", "-q", upstream.string(), "sub"});
    fill(repo / "sub" / "deep");
    git(repo / "sub", {"add", "deep"});
    git(repo / "sub", {"commit", "-q", "-m", "nested"});
    fill(repo / "loose");
    git(repo, {"add", "sub", "loose"});
    git(repo, {"commit", "-q", "-m", "with submodules"});
    arm(repo / ".git" / "modules" / "sub", "sub");
    arm(repo / "sub" / "deep" / ".git", "deep");
    arm(repo / "loose" / ".git", "loose");
    // The superproject's own choice would diff a submodule's files inside it.
    git(repo, {"config", "diff.submodule", "diff"});
    // Same sizes and new times: git must read each file through its filter to see the change.
    for (const fs::path& tree : {repo / "sub", repo / "sub" / "deep", repo / "loose"})
        for (const char* f : {"a.txt", "b.p", "c.keep"}) write_bytes(tree / f, "two\n");

    forget_runs();
    Json s = ok("get_git_info", {{"path", r}, {"connectionId", nullptr}});
    std::map<std::string, std::string> changed;
    for (const auto& f : s["changedFiles"]) changed[f["file"]] = f["status"];
    EXPECT_EQ(changed, (std::map<std::string, std::string>{{"loose", " M"}, {"sub", " M"}})) << s.dump();
    for (const auto& name : ran()) EXPECT_EQ(name, "users-own-filter") << "after get_git_info";

    for (const char* f : {"sub", "loose"}) {
        for (bool staged : {false, true}) {
            forget_runs();
            auto d = call("git_diff", {{"path", r}, {"file", f}, {"staged", staged}});
            ASSERT_TRUE(d.has_value()) << f << ": " << d.error();
            if (!staged) EXPECT_NE(d->get<std::string>().find("-dirty"), std::string::npos) << f << ": " << *d;
            else EXPECT_EQ(*d, "") << f;
            for (const auto& name : ran()) EXPECT_EQ(name, "users-own-filter") << f << (staged ? " staged" : "");
        }
    }
    // From inside a submodule's folder the summary is the submodule's, as safe.
    forget_runs();
    EXPECT_EQ(ok("get_git_info", {{"path", (repo / "sub").string()}})["changedCount"], 4);
    for (const auto& name : ran()) EXPECT_EQ(name, "users-own-filter") << "in the submodule";
}

TEST_F(Hostile, OutputWithoutEndIsAnErrorNotMemory) {
    init_repo(repo);
    // Lines of a generated file, and a commit message as large: each past the bound when shown.
    std::string big;
    for (int i = 0; big.size() <= kGitOutputLimit; ++i) big += "line " + std::to_string(i) + " of a generated file\n";
    write_bytes(repo / "generated.txt", big);
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
    for (auto& c : big) c = c == 'l' ? 'L' : c;
    write_bytes(repo / "generated.txt", big);
    EXPECT_EQ(err("git_diff", {{"path", r}, {"file", "generated.txt"}, {"staged", false}}), kGitOutputTooLarge);
    EXPECT_EQ(ok("get_git_info", {{"path", r}})["changedCount"], 1) << "the summary is small";

    write_bytes(dir / "message", std::string(kGitOutputLimit + 1, 'm'));
    git(repo, {"commit", "-q", "-a", "--cleanup=verbatim", "-F", (dir / "message").string()});
    EXPECT_EQ(err("get_git_info", {{"path", r}}), kGitOutputTooLarge);
}

TEST_F(Hostile, ASummaryTakesTwoGitRunsOrThreeWhereTheRepositoryMayDefineFilters) {
    init_repo(repo);
    write_bytes(repo / "a.txt", "one\n");
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
    fs::path remote = dir / "remote.git";
    fs::create_directories(remote);
    git(remote, {"init", "-q", "--bare"});
    git(repo, {"remote", "add", "origin", remote.string()});
    git(repo, {"push", "-q", "-u", "origin", "main"});
    write_bytes(repo / "a.txt", "two\n");

    // A git on PATH that counts its runs and hands over to the real one.
    auto real = platform::find_on_path("git");
    ASSERT_TRUE(real);
    fs::path count = dir / "runs";
    write_bytes(dir / "counting" / "git",
                "#!/bin/sh\necho run >> '" + count.string() + "'\nexec '" + real->string() + "' \"$@\"\n");
    fs::permissions(dir / "counting" / "git", fs::perms::owner_all);
    std::string path_value = (dir / "counting").string();
    if (const char* old = std::getenv("PATH")) path_value += std::string(":") + old;
    ScopedEnv counting("PATH", path_value);

    auto runs_of_a_summary = [&] {
        fs::remove(count);
        Json s = ok("get_git_info", {{"path", r}});
        EXPECT_EQ(s["branch"], "main");
        EXPECT_EQ(s["changedCount"], 1);
        EXPECT_EQ(s["commitMessage"], "base");
        std::string runs = read_bytes(count);
        return std::count(runs.begin(), runs.end(), '\n');
    };
    EXPECT_EQ(runs_of_a_summary(), 2) << "the status and the head commit";
    git(repo, {"config", "filter.x.clean", "cat"});
    EXPECT_EQ(runs_of_a_summary(), 3) << "the filter settings too";
}

TEST(GitFilterOverrides, OnlyTheRepositorysDriversAreDisarmed) {
    using namespace std::string_literals;
    using Settings = std::vector<std::pair<std::string, std::string>>;
    const Settings disarmed_x = {
        {"filter.x.clean", ""}, {"filter.x.smudge", ""}, {"filter.x.process", ""}, {"filter.x.required", "false"}};
    struct Case {
        std::string what;
        std::string listing;
        Settings expected;
    } cases[] = {
        {"nothing configured", "", {}},
        {"the user's own driver alone",
         "global\0filter.lfs.clean\ngit-lfs clean -- %f\0global\0filter.lfs.required\ntrue\0"s,
         {}},
        {"a driver of the repository alone", "local\0filter.x.clean\nevil\0local\0filter.x.required\ntrue\0"s,
         disarmed_x},
        {"from the work tree's own configuration", "worktree\0filter.x.process\nevil\0"s, disarmed_x},
        {"a setting without a value", "local\0filter.x.clean\0"s, disarmed_x},
        {"the repository changes the user's command: theirs comes back",
         "global\0filter.lfs.clean\nmine\0global\0filter.lfs.required\ntrue\0local\0filter.lfs.clean\nevil\0"s,
         {{"filter.lfs.clean", "mine"}}},
        {"the last of the user's values wins",
         "system\0filter.lfs.clean\nold\0global\0filter.lfs.clean\nnew\0local\0filter.lfs.clean\nevil\0"s,
         {{"filter.lfs.clean", "new"}}},
        {"the repository adds what the user never set",
         "global\0filter.lfs.clean\nmine\0local\0filter.lfs.smudge\nevil\0local\0filter.lfs.required\ntrue\0"s,
         {{"filter.lfs.required", "false"}, {"filter.lfs.smudge", ""}}},
        {"a process the user never set hides their commands: no longer required",
         "global\0filter.lfs.clean\nmine\0global\0filter.lfs.required\ntrue\0local\0filter.lfs.process\nevil\0"s,
         {{"filter.lfs.process", ""}, {"filter.lfs.required", "false"}}},
        {"a value given on the command line is the user's",
         "command\0filter.c.clean\nmine\0local\0filter.c.clean\nevil\0"s,
         {{"filter.c.clean", "mine"}}},
        {"names with dots, equals signs and capitals",
         "local\0filter.a.b=c.D.clean\nevil\0"s,
         {{"filter.a.b=c.D.clean", ""},
          {"filter.a.b=c.D.smudge", ""},
          {"filter.a.b=c.D.process", ""},
          {"filter.a.b=c.D.required", "false"}}},
        {"other settings and other sections are left alone",
         "local\0filter.x.unknown\n1\0local\0filter.nodots\n1\0local\0diff.x.textconv\nevil\0"s,
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(filter_overrides(c.listing), c.expected) << c.what;
}

}  // namespace
