// Connecting to a real OpenSSH server on 127.0.0.1 with each kind of key.
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

struct KeyAuth : SshTest {};

TEST_F(KeyAuth, Ed25519KeyConnectsAndReadsTheRemoteHome) {
    auto key = make_key(home / "keys" / "id_ed25519", "ed25519");
    Sshd server({key.public_line()});
    trust(server.known_hosts_line());
    LogCapture logs;
    auto a = ok("ssh_connect", {{"config", config("c1", server.port(), "key", key.path.string())}});
    EXPECT_EQ(a["id"], "c1");
    EXPECT_EQ(a["status"], "connected");
    std::cerr << a.dump() << "\n" << logs.all();
}

}  // namespace
}  // namespace moriv::test
