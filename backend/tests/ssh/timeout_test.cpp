// A listener that accepts and never speaks: each command waits for its own limit, then says so.
// These wait the real limits.
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

struct SilentServer : SshTest {
    ScriptedServer server{&ScriptedServer::hold};
    KeyPair key = make_key(home / "keys" / "id_ed25519", "ed25519");
    Json cfg = config("quiet", server.port(), "key", key.path.string());

    std::chrono::milliseconds timed(const std::function<void()>& f) {
        auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
};

TEST_F(SilentServer, ConnectGivesUpAfterFifteenSeconds) {
    auto took = timed([&] { EXPECT_EQ(err("ssh_connect", {{"config", cfg}}), "SSH error: Connection timeout (15s)"); });
    EXPECT_GE(took, std::chrono::milliseconds(15000));
    EXPECT_LT(took, std::chrono::milliseconds(25000));
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
}

TEST_F(SilentServer, TestGivesUpAfterTenSeconds) {
    auto took =
        timed([&] { EXPECT_EQ(err("ssh_test_connection", {{"config", cfg}}), "SSH error: Connection timeout"); });
    EXPECT_GE(took, std::chrono::milliseconds(10000));
    EXPECT_LT(took, std::chrono::milliseconds(20000));
}

// A server that takes the key exchange and then never answers the authentication.
struct MuteAuthentication : SshTest {};

TEST_F(MuteAuthentication, AuthenticationGivesUpAfterFifteenSeconds) {
    PasswordServer::Options o;
    o.answer_auth = false;
    PasswordServer server(o);
    trust(server.known_hosts_line());
    auto cfg = config("mute", server.port(), "password", std::nullopt, "learner");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}, {"password", "correct horse"}}),
              "SSH error: Authentication timeout (15s)");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(server.auth_requests(), 1);
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
}

}  // namespace
}  // namespace moriv::test
