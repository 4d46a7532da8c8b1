// Servers that misbehave and settings that cannot work: clear texts, no hang, nothing registered.
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

// The key is a real one that loads, so in the tests using cfg a failure comes from the server or
// the port and not from the key file.
struct BadServer : SshTest {
    KeyPair key = make_key(home / "keys" / "id_ed25519", "ed25519");
    Json cfg(std::uint16_t port) { return config("x", port, "key", key.path.string()); }

    // Both commands fail with the connect step's texts; the registry stays empty.
    void expect_failure(std::uint16_t port, const std::string& why) {
        // The same cause is wrapped in a different prefix by each command, so why holds only the
        // common part.
        EXPECT_EQ(err("ssh_connect", {{"config", cfg(port)}}), "SSH error: SSH handshake failed: " + why);
        EXPECT_EQ(err("ssh_test_connection", {{"config", cfg(port)}}), "SSH error: Connect failed: " + why);
        EXPECT_EQ(ok("ssh_list_connections"), Json::array());
    }
};

TEST_F(BadServer, AServerThatClosesDuringKeyExchange) {
    ScriptedServer server([](int fd, const std::atomic<bool>&) {
        ScriptedServer::send_all(fd, "SSH-2.0-Broken_1.0\r\n");
        char buf[256];
        (void)!::read(fd, buf, sizeof buf);  // the client's version line, then hang up mid-exchange
    });
    expect_failure(server.port(), "Socket error: disconnected");
}

TEST_F(BadServer, AServerThatSpeaksNoSsh) {
    // SSH lets a server send other lines before its version line, so this text alone is no error;
    // the client fails when the connection ends without one.
    ScriptedServer server(
        [](int fd, const std::atomic<bool>&) { ScriptedServer::send_all(fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); });
    expect_failure(server.port(), "Socket error: disconnected");
}

TEST_F(BadServer, ABannerOfOneMegabyte) {
    // One line of 1,048,576 characters comes before a valid version line. The socket is then held
    // open, so the client has to give up by itself and cannot rely on a hang-up.
    ScriptedServer server([](int fd, const std::atomic<bool>& stopping) {
        ScriptedServer::send_all(fd, std::string(1 << 20, 'x') + "\r\nSSH-2.0-Late\r\n");
        ScriptedServer::hold(fd, stopping);
    });
    auto before = std::chrono::steady_clock::now();
    expect_failure(server.port(), "Receiving banner: too large banner");
    // The time covers both attempts made by expect_failure.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(25)) << "within the two limits";
}

TEST_F(BadServer, NothingListening) {
    auto port = free_port();
    expect_failure(port, "Connection refused (os error 111)");
}

TEST_F(BadServer, PortZero) { expect_failure(0, "port 0 is not a port a server can listen on"); }

TEST_F(BadServer, AKeyOfATypeTheServerDoesNotTakeIsRefused) {
    auto rsa = make_key(home / "keys" / "id_rsa", "rsa");
    // The server lists both keys but takes only ed25519 signatures, so the RSA key is refused for
    // its type and not for being unknown.
    Sshd server({key.public_line(), rsa.public_line()}, "ed25519", "PubkeyAcceptedAlgorithms ssh-ed25519\n");
    trust(server.known_hosts_line());
    auto c = config("x", server.port(), "key", rsa.path.string());
    EXPECT_EQ(err("ssh_connect", {{"config", c}}), "SSH error: Authentication failed");
    EXPECT_EQ(ok("ssh_test_connection", {{"config", c}}), false);
    // The same server takes the ed25519 key, which shows that the refusal above was not a broken
    // setup.
    EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg(server.port())}}), true);
}

}  // namespace
}  // namespace moriv::test
