// The SSH commands' real answers for the page's contract test: a live connection to a real sshd
// with a forward, the key browser's listing and the saved rows (see support/answer_samples.hpp).
#include "support/answer_samples.hpp"
#include "ssh/channels.hpp"

namespace moriv::test {
namespace {

struct SshAnswers : Connected {};

TEST_F(SshAnswers, WrittenForTheContractTest) {
    AnswerSamples samples("ssh");
    make_key(home / ".ssh" / "id_ed25519", "ed25519");
    samples.call(*this, "ssh_list_key_files");
    samples.call(*this, "ssh_connection_status", {{"connectionId", "c"}});
    samples.call(*this, "ssh_list_connections");
    Json with_key = config("k", server->port(), "key", key.path.string());
    samples.call(*this, "ssh_connect", {{"config", with_key}});
    samples.call(*this, "ssh_start_forward",
                 {{"connectionId", "c"}, {"localPort", free_port()}, {"remoteHost", nullptr}, {"remotePort", 9}});
    samples.call(*this, "ssh_list_forwards");
    samples.call(*this, "ssh_save_connection", {{"config", with_key}});
    samples.call(*this, "ssh_save_connection", {{"config", config("a", 2200, "agent")}});
    samples.call(*this, "ssh_list_saved_connections");
    samples.call(*this, "ssh_save_port_forward",
                 {{"forward", {{"connectionId", "k"}, {"localPort", 8080}, {"remotePort", 3000}}}});
    samples.call(*this, "ssh_list_port_forwards", {{"connectionId", "k"}});
    samples.call(*this, "ssh_disconnect", {{"connectionId", "k"}});
    samples.write();
}

}  // namespace
}  // namespace moriv::test
