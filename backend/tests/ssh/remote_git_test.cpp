// Remote git over a real sshd: the quoting table and its round trip through a real shell, the
// summary of a folder with a space and a quote, staging awkward names, a refused commit, a
// remote command that stays silent past its bound or answers past the output bound, and
// accounts whose login shell is fish or zsh.
#include <random>

#include "filesystem/ssh_host.hpp"
#include "git/commands.hpp"
#include "platform/process.hpp"
#include "ssh/channels.hpp"
#include "ssh/exec.hpp"

namespace moriv::test {
namespace {

// What `sh -c <line>` prints, run here.
std::string shell_output(const std::string& line) {
    std::string out;
    // popen already hands its string to a shell, so the line is quoted once more to reach the
    // inner sh unchanged.
    FILE* p = ::popen(("sh -c " + shell_quote(line)).c_str(), "r");
    if (!p) return "<popen failed>";
    char buf[4096];
    while (std::size_t n = ::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(ShellQuote, TableAndRoundTrip) {
    // A single quote cannot stand inside single quotes, so it's becomes 'it' then \' then 's': the
    // quotes close, an escaped quote follows, and they open again. Everything else stays literal.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"it's", "'it'\\''s'"}, {"", "''"},
        {"a b", "'a b'"},       {"''", "''\\'''\\'''"},
        {"-rf /", "'-rf /'"},   {"$HOME `id` $(id) \\ \n;|&<>*?", "'$HOME `id` $(id) \\ \n;|&<>*?'"},
        {"Привет", "'Привет'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_quote(c.in), c.out) << c.in;
        // printf %s adds no newline, so the output must equal the input byte for byte, the empty
        // text included.
        EXPECT_EQ(shell_output("printf %s " + shell_quote(c.in)), c.in) << c.in;
    }
    // Random texts of every byte but NUL come back unchanged.
    std::mt19937 rng(20261215);
    // Starts at 1 because an argument ends at NUL and cannot contain one. The seed is fixed, so a
    // failing round can be repeated by its number.
    std::uniform_int_distribution<int> byte(1, 255), len(0, 40);
    for (int i = 0; i < 200; ++i) {
        std::string s;
        for (int n = len(rng); n > 0; --n) s += static_cast<char>(byte(rng));
        ASSERT_EQ(shell_output("printf %s " + shell_quote(s)), s) << i;
    }
}

TEST(LoginShellWord, OneWordInEveryShell) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "''"},
        {"a b", "'a b'"},
        {"it's", "'it'\"'\"'s'"},
        {"a\\", "'a'\"\\\\\""},
        {"\\'", "\"\\\\\"\"'\""},
        {"$x `id` \n\"", "'$x `id` \n\"'"},
    };
    for (const auto& c : cases) EXPECT_EQ(login_shell_word(c.in), c.out) << c.in;
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.in);
    std::mt19937 rng(20261216);
    // Random bytes stay within ASCII here; text beyond it comes from the fixed Cyrillic sample
    // added after the loop.
    std::uniform_int_distribution<int> byte(1, 127), len(0, 30);
    for (int i = 0; i < 40; ++i) {
        std::string s;
        for (int n = len(rng); n > 0; --n) s += static_cast<char>(byte(rng));
        texts.push_back(s);
    }
    texts.push_back("Привет \\'\\\\");
    // All of them in one run of each shell, one output line per text, each written as hex.
    for (const std::string shell : {"sh", "bash", "zsh", "fish"}) {
        // A shell that is not installed fails the test and does not skip it.
        ASSERT_TRUE(platform::find_on_path(shell)) << shell << " is not installed (scripts/install-deps.sh)";
        std::string script, expected;
        for (const auto& t : texts) {
            // od prints the bytes as hex and tr removes its spaces and line breaks, so a text that
            // contains newlines still gives one line: "a b" comes out as 612062.
            script += "printf %s " + login_shell_word(t) + " | od -An -tx1 | tr -d ' \\n'; echo\n";
            // Read as unsigned, or a byte of 0x80 and above would turn negative and print as more
            // than two digits.
            for (unsigned char c : t) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                expected += hex;
            }
            expected += "\n";
        }
        auto r = platform::run_process({.argv = {shell, "-c", script}, .timeout = std::chrono::seconds(20)});
        ASSERT_TRUE(r) << shell;
        EXPECT_EQ(r->out, expected) << shell << ": " << r->err;
    }
}

TEST(ShellQuote, TheCommandLineHoldsAFolderThatLooksLikeAnOption) {
    TempDir dir("moriv-quote");
    // The name begins with a dash, so a plain cd would take it for an option even when it is
    // quoted.
    fs::create_directories(dir / "-n it's");
    // The line as the server's login shell gets it, run from the folder's parent.
    auto line = "cd " + shell_quote(dir.path().string()) + " && " + remote_git_command_line("-n it's", "--version");
    // "git --version" is 13 characters long; with pwd in its place the line prints the folder it
    // entered. If the text were not found, replace would throw and the test would fail.
    EXPECT_EQ(shell_output(line.replace(line.find("git --version"), 13, "pwd")), (dir / "-n it's").string() + "\n");
}

struct RemoteGit : Connected {
    TempDir dir{"moriv-rgit"};
    // Built from dir, which must stay declared above it, since members are initialised in that
    // order.
    fs::path repo = dir / "my dir" / "it's";
    void SetUp() override {
        Connected::SetUp();
        register_git_commands(*registry);
        fs::create_directories(repo);
        // The branch is named here so that the result does not depend on the machine's git
        // settings; the identity and the signing switch are set in the repository for the same
        // reason.
        git({"init", "-q", "-b", "main"});
        git({"config", "user.name", "Moriv Test"});
        git({"config", "user.email", "test@example.invalid"});
        git({"config", "commit.gpgsign", "false"});
    }
    void git(std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", repo.string()});
        // ASSERT_ returns from the function on failure, so this helper has to return void. After
        // the insert, index 3 is the git subcommand.
        ASSERT_EQ(run(args), 0) << args[3];
    }
    // Adds the folder and the connection to the arguments of one call, so a test spells out only
    // what is particular to it.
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
    // One changed file and one untracked file together make the unstaged count of 2.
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
    // The message holds text that a shell would expand; it must come back from the log literally.
    auto done = ok("git_commit", args({{"message", "it's \"two\" $HOME `id`"}}));
    EXPECT_EQ(ok("get_git_info", args())["commitMessage"], "it's \"two\" $HOME `id`");
    EXPECT_EQ(done["hash"], ok("get_git_info", args())["commitHash"]) << done.dump();
    // first.txt was never staged, so its change from 1 to 2 is still there after the commit.
    EXPECT_NE(ok("git_diff", args({{"file", "first.txt"}, {"staged", false}})).get<std::string>().find("+2"),
              std::string::npos);
}

TEST_F(RemoteGit, GitFailuresAreErrors) {
    write_file(repo / "f.txt", "1");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "one"});
    // Git runs a hook only if it is executable, hence the mode. What the hook writes to stderr is
    // the text the user should see in the error.
    write_file(repo / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho 'the hook says no' >&2\nexit 1\n",
               fs::perms(0755));
    write_file(repo / "f.txt", "2");
    EXPECT_EQ(ok("git_stage_all", args()), nullptr);
    EXPECT_EQ(err("git_commit", args({{"message", "refused"}})), "git error: the hook says no");
    EXPECT_EQ(ok("get_git_info", args())["commitMessage"], "one") << "nothing was committed";
    // Only the beginning is compared, because the rest of the wording is git's own.
    EXPECT_EQ(err("git_stage", args({{"files", {"no such file"}}})).rfind("git error: fatal: pathspec", 0), 0u);
    // Outside a repository the summary is the not-a-repository form; a missing folder too.
    EXPECT_EQ(ok("get_git_info", {{"path", dir.path().string()}, {"connectionId", "c"}}).dump(), R"({"isGit":false})");
    EXPECT_EQ(ok("get_git_info", {{"path", (dir / "none").string()}, {"connectionId", "c"}}).dump(),
              R"({"isGit":false})");
    // Staging in a missing folder is an error, while the summary treats the same folder as simply
    // not a repository.
    EXPECT_EQ(err("git_stage_all", {{"path", (dir / "none").string()}, {"connectionId", "c"}}).rfind("git error: ", 0),
              0u);
}

TEST_F(RemoteGit, LongOutputArrivesWholeWithInvalidBytesReplaced) {
    auto run = remote_exec(*ssh, "c", "head -c 100000 /dev/zero | tr '\\0' y; printf '\\377'; echo err >&2; exit 3");
    ASSERT_TRUE(run) << run.error().display();
    // The two streams arrive separately, and the last byte of the output is still the 0xff that
    // was sent.
    EXPECT_EQ(run->out, std::string(100000, 'y') + "\xff");
    EXPECT_EQ(run->err, "err\n");
    // An exit status other than zero is part of the result; the call itself succeeded.
    EXPECT_EQ(run->status, 3);
}

TEST_F(RemoteGit, OutputPastTheBoundIsAnErrorAndTheConnectionStays) {
    const std::string too_large = "SSH error: " + std::string(ssh::kExecOutputTooLarge);
    // Output of exactly the limit is accepted, so it takes one byte more to be an error.
    auto at_bound = remote_exec(*ssh, "c", "head -c " + std::to_string(ssh::kExecOutputLimit) + " /dev/zero");
    ASSERT_TRUE(at_bound) << at_bound.error().display();
    EXPECT_EQ(at_bound->out.size(), ssh::kExecOutputLimit);
    // A command that never ends: the channel's close ends it.
    auto endless = remote_exec(*ssh, "c", "yes");
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().display(), too_large);
    auto after = remote_exec(*ssh, "c", "echo still here");
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(after->out, "still here\n");

    // A generated file's diff, and a commit message past the bound.
    std::string big;
    // Ends just past the limit. Replacing the file with one line later makes the diff list each of
    // these lines as removed, which puts it over the bound.
    for (int i = 0; big.size() <= ssh::kExecOutputLimit; ++i) big += "line " + std::to_string(i) + "\n";
    write_file(repo / "generated.txt", big);
    git({"add", "-A"});
    git({"commit", "-q", "-m", "base"});
    write_file(repo / "generated.txt", "gone\n");
    EXPECT_EQ(err("git_diff", args({{"file", "generated.txt"}, {"staged", false}})), too_large);
    write_file(dir / "message", std::string(ssh::kExecOutputLimit + 1, 'm'));
    // The message comes from a file, as it is too long for an argument, and verbatim keeps git
    // from tidying it.
    git({"commit", "-q", "-a", "--cleanup=verbatim", "-F", (dir / "message").string()});
    // The summary includes the commit message, so it fails as a whole and does not show a
    // shortened one.
    EXPECT_EQ(err("get_git_info", args()), too_large);
}

// The login shell parses the command line first: sshd runs `<shell> -c <line>` with the account's
// shell. A forced command hands the line to fish or zsh the same way, as the test's own user and as
// root alike, without an account of the machine to change.
struct LoginShell : RemoteGit, ::testing::WithParamInterface<std::string> {
    // Replaces the base's path before SetUp creates the repository there. The name ends in a
    // backslash, which could otherwise swallow the closing quote.
    LoginShell() { repo = dir / "back\\slash 'q' \"d\" $HOME `id` \\'\\\\ end\\"; }
    std::unique_ptr<Sshd> make_server() override {
        auto shell = platform::find_on_path(GetParam());
        // This function returns a server, so ASSERT_ cannot be used in it; throwing stops the test
        // instead.
        if (!shell) throw std::runtime_error(GetParam() + " is not installed (scripts/install-deps.sh)");
        // The variable stands in double quotes, so the outer shell hands the whole line over as
        // one argument without splitting it, and the shell under test is the one that parses it.
        return std::make_unique<Sshd>(std::vector{key.public_line()}, "ed25519",
                                      "ForceCommand exec " + shell->string() + " -c \"$SSH_ORIGINAL_COMMAND\"\n");
    }
};

TEST_P(LoginShell, RemoteGitHoldsItsWords) {
    // The shell is the one named.
    auto which = remote_exec(*ssh, "c", "echo \"$FISH_VERSION$ZSH_VERSION\"");
    ASSERT_TRUE(which) << which.error().display();
    EXPECT_NE(which->out, "\n") << GetParam();

    const std::string name = "it's a \\ \"name\" $x\\";
    // Adds what the folder name lacks: braces, wildcards, parentheses and a newline, again with a
    // backslash at the very end.
    const std::string message = "it's \\'\\\\ \"two\" $HOME `id` (x) {a,b} *?\nsecond line\\";
    write_file(repo / "first.txt", "1");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    write_file(repo / name, "new");
    auto info = ok("get_git_info", args());
    EXPECT_EQ(info["isGit"], true) << info.dump();
    EXPECT_EQ(info["commitMessage"], "first");
    EXPECT_EQ(ok("git_stage", args({{"files", {name}}})), nullptr);
    info = ok("get_git_info", args());
    ASSERT_EQ(info["stagedFiles"].size(), 1u) << info.dump();
    EXPECT_EQ(info["stagedFiles"][0]["file"], name);
    auto done = ok("git_commit", args({{"message", message}}));
    EXPECT_EQ(done["message"], message);
    // Read with a local git, so the check does not rely on the remote quoting it is meant to
    // prove.
    auto body = platform::run_process({.argv = {"git", "-C", repo.string(), "log", "-1", "--format=%B"}});
    ASSERT_TRUE(body);
    // One newline ends the stored message and git log adds the other.
    EXPECT_EQ(body->out, message + "\n\n") << "the message as written";
    EXPECT_EQ(done["hash"], ok("get_git_info", args())["commitHash"]);
}

INSTANTIATE_TEST_SUITE_P(FishAndZsh, LoginShell, ::testing::Values("fish", "zsh"));

struct StallingExec : SshTest {};

TEST_F(StallingExec, SilenceBeyondTheBoundIsAnErrorNotShortOutput) {
    PasswordServer server(PasswordServer::Options{.exec = PasswordServer::Exec::Stall});
    trust(server.known_hosts_line());
    ok("ssh_connect",
       {{"config", config("s", server.port(), "password", std::nullopt, "learner")}, {"password", "correct horse"}});
    // The server accepts the command and then stays silent. The call must say that it timed out,
    // since an empty output would look like a command that printed nothing.
    auto run = remote_exec(*ssh, "s", "anything", std::chrono::milliseconds(300));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().display(), "SSH error: Remote exec timed out");
    // Disconnects while the server, a local of this test, still exists.
    ok("ssh_disconnect", {{"connectionId", "s"}});
}

}  // namespace
}  // namespace moriv::test
