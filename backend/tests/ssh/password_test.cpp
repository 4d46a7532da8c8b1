// Password authentication and the remote home probe against a server built on libssh's server API.
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

// No test sets a password in the server's options, so this has to equal the one the server accepts
// by default.
const std::string kPassword = "correct horse";

// The server is not started in SetUp, because tests need different options. Each test calls
// start() first, and cfg() dereferences the server pointer to get its port.
struct PasswordAuth : SshTest {
    std::unique_ptr<PasswordServer> server;
    void start(PasswordServer::Options o = {}) {
        server = std::make_unique<PasswordServer>(std::move(o));
        // The server's key is entered before any connect, so that the outcome depends on the
        // password and not on an unknown host key.
        trust(server->known_hosts_line());
    }
    Json cfg(const std::string& id = "p") { return config(id, server->port(), "password", std::nullopt, "learner"); }
};

TEST_F(PasswordAuth, TheRightPasswordConnectsAndTheHomeIsReadToTheEndOfOutput) {
    start();  // prints "/home/", "learner", "\n" as three pieces
    auto a = ok("ssh_connect", {{"config", cfg()}, {"password", kPassword}});
    EXPECT_EQ(a["status"], "connected");
    // The three pieces join to "/home/learner\n" and the newline is trimmed. A probe that stopped
    // after the first piece would report "/home/".
    EXPECT_EQ(a["remoteHome"], "/home/learner");
    EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg()}, {"password", kPassword}}), true);
}

TEST_F(PasswordAuth, AWrongPasswordIsRefused) {
    start();
    EXPECT_EQ(err("ssh_connect", {{"config", cfg()}, {"password", "battery staple"}}),
              "SSH error: Authentication failed");
    // The test command treats a refusal as an answer, false, where connect reports an error.
    EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg()}, {"password", "battery staple"}}), false);
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
}

TEST_F(PasswordAuth, WithoutAPasswordConnectSendsNothingAndTestSendsTheEmptyOne) {
    start();
    // A missing password and a null one must behave alike, so both forms are tried before the
    // counters are read.
    EXPECT_EQ(err("ssh_connect", {{"config", cfg()}}), "SSH error: Password required for password auth");
    EXPECT_EQ(err("ssh_connect", {{"config", cfg()}, {"password", nullptr}}),
              "SSH error: Password required for password auth");
    EXPECT_EQ(server->auth_requests(), 0);
    EXPECT_EQ(server->sessions_seen(), 2) << "the connect step itself ran";
    EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg()}}), false);
    // The count goes from 0 to 1 through the test command alone, which shows that it does try to
    // authenticate where connect stops early.
    EXPECT_EQ(server->auth_requests(), 1);
}

TEST_F(PasswordAuth, TheHomeProbeAnswersWhatTheCommandPrinted) {
    struct Case {
        const char* what;
        PasswordServer::Exec exec;
        std::vector<std::string> output;
        Json want;
    };
    // A null result means the home is unknown, and the connect still succeeds. The size row sends
    // 200 + 200 bytes and keeps 256, which is 200 of the first piece and 56 of the second. The NUL
    // row passes its length, 10, because a plain literal would end at the NUL. The C1 literal is
    // split because "\x9b31m" would be read as one longer hex escape.
    const std::vector<Case> cases{
        {"blanks trimmed", PasswordServer::Exec::Home, {"  /srv/learner \r\n"}, "/srv/learner"},
        {"nothing printed", PasswordServer::Exec::Nothing, {}, nullptr},
        {"only blanks", PasswordServer::Exec::Home, {" \n"}, nullptr},
        {"exec refused", PasswordServer::Exec::Refuse, {}, nullptr},
        {"cut at 256 bytes",
         PasswordServer::Exec::Home,
         {std::string(200, 'a'), std::string(200, 'b')},
         std::string(200, 'a') + std::string(56, 'b')},
        {"invalid UTF-8 replaced", PasswordServer::Exec::Home, {"/home/\xff\n"}, "/home/\xef\xbf\xbd"},
        // Control characters name no folder and must not reach the page's terminal.
        {"NUL inside", PasswordServer::Exec::Home, {std::string("/home/a\0b\n", 10)}, nullptr},
        {"escape sequence", PasswordServer::Exec::Home, {"/home/\x1b]0;owned\x07me\n"}, nullptr},
        {"two lines", PasswordServer::Exec::Home, {"/home/a\n/home/b\n"}, nullptr},
        {"C1 control",
         PasswordServer::Exec::Home,
         {"/home/\xc2\x9b"
          "31m\n"},
         nullptr},
        {"DEL", PasswordServer::Exec::Home, {"/home/a\x7f\n"}, nullptr},
        {"other text kept",
         PasswordServer::Exec::Home,
         {"/home/J\xc3\xbcrgen \xe2\x80\x94 x\n"},
         "/home/J\xc3\xbcrgen \xe2\x80\x94 x"},
    };
    for (const auto& c : cases) {
        PasswordServer::Options o;
        o.exec = c.exec;
        o.home_output = c.output;
        start(o);
        auto a = ok("ssh_connect", {{"config", cfg()}, {"password", kPassword}});
        EXPECT_EQ(a["status"], "connected") << c.what;
        EXPECT_EQ(a["remoteHome"], c.want) << c.what;
        // The rows share the id "p", so each one disconnects while its server still runs and the
        // next starts with no live record.
        ok("ssh_disconnect", {{"connectionId", "p"}});
        server.reset();
    }
}

// Scans a file's bytes for a text.
bool file_holds(const fs::path& p, const std::string& text) {
    // An absent file counts as not holding the text, since SQLite's -wal and -shm files need not
    // exist.
    return fs::exists(p) && read_file(p).find(text) != std::string::npos;
}

TEST_F(PasswordAuth, PasswordsAndPassphrasesAppearInNoLogErrorOrDatabaseRow) {
    start();
    auto key = make_key(home / "keys" / "locked", "ed25519", "passphrase-7f3a");
    // Capturing starts before the first command, so the lines of the save and of each connect are
    // included.
    LogCapture logs;
    ok("ssh_save_connection", {{"config", cfg()}});
    ok("ssh_connect", {{"config", cfg()}, {"password", kPassword}});
    std::string errors = err("ssh_connect", {{"config", cfg("q")}, {"password", "secret-wrong-9c1d"}});
    // For key authentication the password argument carries the key's passphrase, so a wrong one
    // goes through the same argument as a wrong password.
    errors += err("ssh_connect", {{"config", config("k", server->port(), "key", key.path.string(), "learner")},
                                  {"password", "passphrase-wrong-2b8e"}});
    ok("ssh_test_connection", {{"config", cfg("q")}, {"password", "secret-wrong-9c1d"}});
    for (const std::string& secret :
         {kPassword, std::string("secret-wrong-9c1d"), std::string("passphrase-wrong-2b8e")}) {
        EXPECT_EQ(logs.all().find(secret), std::string::npos) << secret;
        EXPECT_EQ(errors.find(secret), std::string::npos) << secret;
        // SQLite may keep recent rows in the write-ahead log until a checkpoint, so searching the
        // main file alone could miss them.
        for (const char* f : {"moriv.db", "moriv.db-wal", "moriv.db-shm"})
            EXPECT_FALSE(file_holds(home / "moriv" / f, secret)) << f << " holds " << secret;
    }
    // Shows that the successful connect did reach the database, so the search above was made over
    // files that had been written to. The failed attempts used other ids and add nothing to this
    // count.
    EXPECT_EQ(ok("ssh_list_saved_connections")[0]["connectCount"], 1);
}

}  // namespace
}  // namespace moriv::test
