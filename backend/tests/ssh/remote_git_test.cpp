// Remote git over a real sshd: the quoting table and its round trip through a real shell, the
// summary of a folder with a space and a quote, staging awkward names, a refused commit, and a
// remote command that stays silent past its bound.
#include <random>

#include "git/commands.hpp"
#include "git/remote.hpp"
#include "ssh/channels.hpp"
#include "ssh/exec.hpp"

namespace moriv::test {
namespace {

// What `sh -c <line>` prints, run here.
std::string shell_output(const std::string& line) {
    std::string out;
    FILE* p = ::popen(("sh -c " + shell_quote(line)).c_str(), "r");
    if (!p) return "<popen failed>";
    char buf[4096];
    while (std::size_t n = ::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(ShellQuote, TableAndRoundTrip) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"''", "''\\'''\\'''"},
        {"-rf /", "'-rf /'"},
        {"$HOME `id` $(id) \\ \n;|&<>*?", "'$HOME `id` $(id) \\ \n;|&<>*?'"},
        {"Привет", "'Привет'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_quote(c.in), c.out) << c.in;
        EXPECT_EQ(shell_output("printf %s " + shell_quote(c.in)), c.in) << c.in;
    }
    // Random texts of every byte but NUL come back unchanged.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> byte(1, 255), len(0, 40);
    for (int i = 0; i < 200; ++i) {
        std::string s;
        for (int n = len(rng); n > 0; --n) s += static_cast<char>(byte(rng));
        ASSERT_EQ(shell_output("printf %s " + shell_quote(s)), s) << i;
    }
}

TEST(ShellQuote, TheCommandLineHoldsAFolderThatLooksLikeAnOption) {
    TempDir dir("moriv-quote");
    fs::create_directories(dir / "-n it's");
    // The line as the server's login shell gets it, run from the folder's parent.
    auto line = "cd " + shell_quote(dir.path().string()) + " && " + remote_git_command_line("-n it's", "--version");
    EXPECT_EQ(shell_output(line.replace(line.find("git --version"), 13, "pwd")), (dir / "-n it's").string() + "\n");
}

struct RemoteGit : Connected {
    TempDir dir{"moriv-rgit"};
    fs::path repo = dir / "my dir" / "it's";
    void SetUp() override {
        Connected::SetUp();
        register_git_commands(*registry);
        fs::create_directories(repo);
        git({"init", "-q", "-b", "main"});
        git({"config", "user.name", "Moriv Test"});
        git({"config", "user.email", "test@example.invalid"});
        git({"config", "commit.gpgsign", "false"});
    }
    void git(std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", repo.string()});
        ASSERT_EQ(run(args), 0) << args[3];
    }
    Json args(Json more = Json::object()) {
        more["path"] = repo.string();
        more["connectionId"] = "c";
        return more;
    }
};

TEST_F(RemoteGit, SummaryStagingAndCommitInAFolderWithASpaceAndAQuote) {
    write_file(repo / "first.txt", "1");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first commit"});
    write_file(repo / "first.txt", "2");
    write_file(repo / "it's a \"name\".txt", "new");
    auto info = ok("get_git_info", args());
    EXPECT_EQ(info["isGit"], true) << info.dump();
    EXPECT_EQ(info["branch"], "main");
    EXPECT_EQ(info["commitMessage"], "first commit");
    EXPECT_EQ(info["unstagedCount"], 2);
    EXPECT_EQ(info["stagedCount"], 0);

    EXPECT_EQ(ok("git_stage", args({{"files", {"it's a \"name\".txt"}}})), nullptr);
    info = ok("get_git_info", args());
    ASSERT_EQ(info["stagedFiles"].size(), 1u) << info.dump();
    EXPECT_EQ(info["stagedFiles"][0]["file"], "it's a \"name\".txt");
    auto done = ok("git_commit", args({{"message", "it's \"two\" $HOME `id`"}}));
    EXPECT_EQ(ok("get_git_info", args())["commitMessage"], "it's \"two\" $HOME `id`");
    EXPECT_EQ(done["hash"], ok("get_git_info", args())["commitHash"]) << done.dump();
    EXPECT_NE(ok("git_diff", args({{"file", "first.txt"}, {"staged", false}})).get<std::string>().find("+2"),
              std::string::npos);
}

TEST_F(RemoteGit, GitFailuresAreErrors) {
    write_file(repo / "f.txt", "1");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "one"});
    write_file(repo / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho 'the hook says no' >&2\nexit 1\n",
               fs::perms(0755));
    write_file(repo / "f.txt", "2");
    EXPECT_EQ(ok("git_stage_all", args()), nullptr);
    EXPECT_EQ(err("git_commit", args({{"message", "refused"}})), "git error: the hook says no");
    EXPECT_EQ(ok("get_git_info", args())["commitMessage"], "one") << "nothing was committed";
    EXPECT_EQ(err("git_stage", args({{"files", {"no such file"}}})).rfind("git error: fatal: pathspec", 0), 0u);
    // Outside a repository the summary is the not-a-repository form; a missing folder too.
    EXPECT_EQ(ok("get_git_info", {{"path", dir.path().string()}, {"connectionId", "c"}}).dump(), R"({"isGit":false})");
    EXPECT_EQ(ok("get_git_info", {{"path", (dir / "none").string()}, {"connectionId", "c"}}).dump(), R"({"isGit":false})");
    EXPECT_EQ(err("git_stage_all", {{"path", (dir / "none").string()}, {"connectionId", "c"}}).rfind("git error: ", 0), 0u);
}

TEST_F(RemoteGit, LongOutputArrivesWholeWithInvalidBytesReplaced) {
    auto run = remote_exec(*ssh, "c", "head -c 100000 /dev/zero | tr '\\0' y; printf '\\377'; echo err >&2; exit 3");
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->out, std::string(100000, 'y') + "\xff");
    EXPECT_EQ(run->err, "err\n");
    EXPECT_EQ(run->status, 3);
}

struct StallingExec : SshTest {};

TEST_F(StallingExec, SilenceBeyondTheBoundIsAnErrorNotShortOutput) {
    PasswordServer server(PasswordServer::Options{.exec = PasswordServer::Exec::Stall});
    trust(server.known_hosts_line());
    ok("ssh_connect", {{"config", config("s", server.port(), "password", std::nullopt, "learner")},
                       {"password", "correct horse"}});
    auto run = remote_exec(*ssh, "s", "anything", std::chrono::milliseconds(300));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().display(), "SSH error: Remote exec timed out");
    ok("ssh_disconnect", {{"connectionId", "s"}});
}

}  // namespace
}  // namespace moriv::test
