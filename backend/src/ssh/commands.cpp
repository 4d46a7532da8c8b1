#include "ssh/commands.hpp"

#include "db/ssh_connections.hpp"
#include "ssh/client.hpp"
#include "ssh/connection.hpp"
#include "ssh/forward.hpp"
#include "ssh/key_files.hpp"
#include "ssh/state.hpp"
#include "ssh/terminal.hpp"

namespace moriv {

namespace {

// A disconnect ends the connection's forwards too; its terminals end with its session.
Result<void> disconnect(Arg<"connectionId", std::string> id, SshManager& ssh, PortForwardState& forwards) {
    auto done = ssh_disconnect(*id, ssh);
    if (done) stop_forwards_of(*id, forwards);
    return done;
}

Result<SavedSshConnection> save_connection(Arg<"config", SshConnectionConfig> config, DbState& db) {
    SshConnectionConfig& c = *config;
    return save_ssh_connection(
        SshConnectionFields{std::move(c.id), std::move(c.name), std::move(c.host), c.port, std::move(c.username),
                            std::string(auth_method_name(c.auth_method)), std::move(c.private_key_path)},
        db);
}

}  // namespace

void register_ssh_commands(CommandRegistry& r) {
    constexpr Runs rt = Runs::Blocking;
    r.add("ssh_connect", rt, &ssh_connect);
    r.add("ssh_test_connection", rt, &ssh_test_connection);
    r.add("ssh_disconnect", rt, &disconnect);
    r.add("ssh_list_connections", rt, &ssh_list_connections);
    r.add("ssh_connection_status", rt, &ssh_connection_status);

    r.add("ssh_spawn_terminal", rt, &ssh_spawn_terminal);
    r.add("ssh_write", rt, &ssh_write);
    r.add("ssh_resize", rt, &ssh_resize);
    r.add("ssh_close_terminal", rt, &ssh_close_terminal);
    // On the command thread, as a local terminal's: an acknowledgement never waits behind remote calls.
    r.add("ssh_ack_output", Runs::Command, &ssh_ack_output);

    r.add("ssh_start_forward", rt, &ssh_start_forward);
    r.add("ssh_stop_forward", rt, &ssh_stop_forward);
    r.add("ssh_list_forwards", rt, &ssh_list_forwards);
    // Paths and kinds only, for the key browser; the page never reads a key file itself.
    r.add("ssh_list_key_files", rt, &ssh_list_key_files);
    // These wait on the server (a connect on one that never answers, a write into a channel it
    // does not drain): they run on the remote calls' queue, never where local work waits.
    for (const char* name : {"ssh_connect", "ssh_test_connection", "ssh_spawn_terminal", "ssh_write", "ssh_resize",
                             "ssh_close_terminal", "ssh_start_forward", "ssh_stop_forward"})
        r.waits_on_peer(name);

    constexpr Runs cmd = Runs::Command;
    r.add("ssh_save_connection", cmd, &save_connection);
    r.add("ssh_list_saved_connections", cmd, &ssh_list_saved_connections);
    r.add("ssh_delete_connection", cmd, &ssh_delete_connection);
    r.add("ssh_save_port_forward", cmd, &ssh_save_port_forward);
    r.add("ssh_list_port_forwards", cmd, &ssh_list_port_forwards);
    r.add("ssh_delete_port_forward", cmd, &ssh_delete_port_forward);
}

}  // namespace moriv
