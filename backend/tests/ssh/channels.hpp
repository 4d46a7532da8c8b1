#pragma once
// One live connection "c" to a real sshd on 127.0.0.1, for the tests of what runs on its
// channels. The server runs as the test's own user, so its files are the test's files.
#include <thread>

#include "ssh/support.hpp"

namespace moriv::test {

struct Connected : SshTest {
    KeyPair key = make_key(home / "keys" / "id_ed25519", "ed25519");
    std::unique_ptr<Sshd> server;

    virtual std::unique_ptr<Sshd> make_server() { return std::make_unique<Sshd>(std::vector{key.public_line()}); }

    void SetUp() override {
        SshTest::SetUp();
        server = make_server();
        trust(server->known_hosts_line());
        connect("c");
    }
    void TearDown() override {
        // Forwards and terminals end with their connection, before the server goes.
        if (ssh->contains("c")) call("ssh_disconnect", {{"connectionId", "c"}});
    }
    Json connect(const std::string& id) {
        return ok("ssh_connect", {{"config", config(id, server->port(), "key", key.path.string())}});
    }
};

}  // namespace moriv::test
