// Host keys are never trusted silently: an unknown key stops the connect before anything is sent
// to authenticate, and only the fingerprint the user confirmed lets it through.
#include <sys/stat.h>

#include <functional>
#include <regex>

#include "ssh/client.hpp"
#include "ssh/known_hosts.hpp"
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

std::string fingerprint_of(const std::string& known_hosts_line) {
    std::istringstream in(known_hosts_line);
    std::string host, type, b64;
    in >> host >> type >> b64;
    return ssh::fingerprint({type, b64});
}

// The password server counts authentication requests, so it shows that none was sent.
struct UnknownHost : SshTest {
    PasswordServer server{{}};
    Json cfg = config("p", server.port(), "password", std::nullopt, "learner");
    Json args(std::optional<std::string> fp = std::nullopt) {
        Json a{{"config", cfg}, {"password", "correct horse"}};
        if (fp) a["hostKeyFingerprint"] = *fp;
        return a;
    }
    std::string fp = fingerprint_of(server.known_hosts_line());
};

TEST_F(UnknownHost, StopsBeforeAuthenticationWithTheHostPortAndFingerprint) {
    LogCapture logs;
    const std::string want =
        "SSH error: Unknown host key: host 127.0.0.1, port " + std::to_string(server.port()) + ", fingerprint " + fp;
    EXPECT_EQ(err("ssh_connect", args()), want);
    EXPECT_EQ(err("ssh_test_connection", args()), want);
    // The page can read the three parts back out of the text.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        want, m,
        std::regex(R"(SSH error: Unknown host key: host (.+), port (\d+), fingerprint (SHA256:[A-Za-z0-9+/]+))")));
    EXPECT_EQ(m[3], fp);
    EXPECT_EQ(server.auth_requests(), 0) << "no password may reach an unconfirmed host";
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
    EXPECT_FALSE(fs::exists(known_hosts()));
    EXPECT_TRUE(logs.has("warning app_lib::ssh::client: SSH host key of 127.0.0.1 port " +
                         std::to_string(server.port()) + " is not known: " + fp))
        << logs.all();
}

TEST_F(UnknownHost, AnotherFingerprintIsNoConfirmation) {
    EXPECT_NE(err("ssh_connect", args("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")).find("Unknown host key"),
              std::string::npos);
    EXPECT_NE(err("ssh_connect", args(fp.substr(7))).find("Unknown host key"), std::string::npos)
        << "the fingerprint is compared whole";
    EXPECT_EQ(server.auth_requests(), 0);
    EXPECT_FALSE(fs::exists(known_hosts()));
}

TEST_F(UnknownHost, TheConfirmedFingerprintConnectsAndIsRemembered) {
    auto a = ok("ssh_connect", args(fp));
    EXPECT_EQ(a["status"], "connected");
    auto text = read_file(known_hosts());
    EXPECT_TRUE(text.starts_with("|1|")) << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << "the host is stored hashed";
    // From now on the host is known: no confirmation needed, for either command.
    EXPECT_EQ(ok("ssh_connect", args())["status"], "connected");
    EXPECT_EQ(ok("ssh_test_connection", args()), true);
    EXPECT_EQ(read_file(known_hosts()), text) << "a known key is not added again";
}

TEST_F(UnknownHost, TestingAConfirmedHostAlsoRemembersIt) {
    EXPECT_EQ(ok("ssh_test_connection", args(fp)), true);
    EXPECT_EQ(ok("ssh_connect", args())["status"], "connected");
}

struct HostKeyFile : SshTest {
    KeyPair key = make_key(home / "keys" / "id_ed25519", "ed25519");
    Sshd server{{key.public_line()}};
    Json cfg = config("c", server.port(), "key", key.path.string());
    std::string name = "[127.0.0.1]:" + std::to_string(server.port());
    std::string fp = fingerprint_of(server.known_hosts_line());
};

TEST_F(HostKeyFile, AChangedKeyIsRefusedEvenWhenConfirmed) {
    auto other = make_key(home / "keys" / "other_host", "ed25519").public_line();
    trust(name + " " + other.substr(0, other.rfind(' ')));
    const std::string why = "the host key of " + name + " does not match the one in known_hosts (" + fp +
                            "); it may have been replaced, or someone may be intercepting the connection";
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}}), "SSH error: SSH handshake failed: " + why);
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}, {"hostKeyFingerprint", fp}}),
              "SSH error: SSH handshake failed: " + why);
    EXPECT_EQ(err("ssh_test_connection", {{"config", cfg}}), "SSH error: Connect failed: " + why);
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
    EXPECT_EQ(server.log().find("Accepted publickey"), std::string::npos) << "nothing was authenticated";
}

TEST_F(HostKeyFile, ARevokedKeyIsRefused) {
    trust(server.known_hosts_line());
    trust("@revoked " + server.known_hosts_line());
    const std::string why = "the host key of " + name + " is revoked (" + fp + ")";
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}}), "SSH error: SSH handshake failed: " + why);
    EXPECT_EQ(err("ssh_test_connection", {{"config", cfg}, {"hostKeyFingerprint", fp}}),
              "SSH error: Connect failed: " + why);
}

TEST_F(HostKeyFile, AnUnreadableKnownHostsFileIsAnErrorNotAnEmptyList) {
    fs::create_directories(known_hosts());
    const std::string why = "cannot read " + known_hosts().string() + ": Is a directory (os error 21)";
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}, {"hostKeyFingerprint", fp}}),
              "SSH error: SSH handshake failed: " + why);
    EXPECT_EQ(err("ssh_test_connection", {{"config", cfg}}), "SSH error: Connect failed: " + why);
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
}

TEST_F(HostKeyFile, AKnownHostsFileThatIsNoRegularFileOrTooLargeIsRefusedWithoutWaiting) {
    const std::string file = known_hosts().string();
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string why;
    };
    const std::vector<Case> cases{
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to a device that never ends", [&] { fs::create_symlink("/dev/zero", file); }, "not a regular file"},
        {"a file over the bound",
         [&] {
             write_file(known_hosts(), server.known_hosts_line() + "\n");
             fs::resize_file(known_hosts(), ssh::kMaxKnownHostsBytes + 1);
         },
         "larger than 8 MiB, too large for a known_hosts file"},
    };
    for (const auto& c : cases) {
        fs::create_directories(known_hosts().parent_path());
        fs::remove(known_hosts());
        c.make();
        const std::string why = "cannot read " + file + ": " + c.why;
        EXPECT_EQ(err("ssh_connect", {{"config", cfg}, {"hostKeyFingerprint", fp}}),
                  "SSH error: SSH handshake failed: " + why)
            << c.what;
        EXPECT_EQ(err("ssh_test_connection", {{"config", cfg}}), "SSH error: Connect failed: " + why) << c.what;
    }
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
    EXPECT_EQ(server.log().find("Accepted publickey"), std::string::npos) << "nothing was authenticated";
}

// A server with two host keys: the one known_hosts (under HOME) holds is the one negotiated, so
// the library chose by the file this program read and not by one of its own.
TEST_F(HostKeyFile, TheKeyTypeKnownForTheHostIsTheOneNegotiated) {
    TempDir keys{"moriv-hostkeys"};
    auto rsa = make_key(keys / "host_rsa", "rsa");
    Sshd both{{key.public_line()}, "ed25519", "HostKey " + rsa.path.string() + "\n"};
    auto pub = rsa.public_line();
    const std::string line = "[127.0.0.1]:" + std::to_string(both.port()) + " " + pub.substr(0, pub.rfind(' '));
    trust(line);
    auto c = config("two", both.port(), "key", key.path.string());
    EXPECT_EQ(ok("ssh_test_connection", {{"config", c}}), true);
    EXPECT_EQ(ok("ssh_connect", {{"config", c}})["status"], "connected");
}

TEST_F(HostKeyFile, KnownHostsEntriesInEveryFormAreRecognised) {
    auto pub = server.host_key().public_line();
    auto key_part = pub.substr(0, pub.rfind(' '));
    for (const std::string& hosts : {name, "[127.0.0.*]:" + std::to_string(server.port()),
                                     ssh::hashed_host_name(name, "salt-salt-salt-salt!"), "other," + name}) {
        write_file(known_hosts(), "# mine\n" + hosts + " " + key_part + " comment\n");
        EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg}}), true) << hosts;
    }
}

}  // namespace
}  // namespace moriv::test
