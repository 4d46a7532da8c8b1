#include "ssh/commands.hpp"

#include "db/ssh_connections.hpp"
#include "ssh/client.hpp"
#include "ssh/connection.hpp"

namespace moriv {

namespace {

Result<SavedSshConnection> ssh_save_connection(SshConnectionConfig c, DbState& db) {
    return save_ssh_connection(
        SshConnectionFields{std::move(c.id), std::move(c.name), std::move(c.host), c.port, std::move(c.username),
                            std::string(auth_method_name(c.auth_method)), std::move(c.private_key_path)},
        db);
}

}  // namespace

void register_ssh_commands(CommandRegistry& r) {
    constexpr Runs rt = Runs::Runtime;
    r.add("ssh_connect", rt, {"config", "password", "hostKeyFingerprint"}, &ssh_connect);
    r.add("ssh_test_connection", rt, {"config", "password", "hostKeyFingerprint"}, &ssh_test_connection);
    r.add("ssh_disconnect", rt, {"connectionId"}, &ssh_disconnect);
    r.add("ssh_list_connections", rt, {}, &ssh_list_connections);
    r.add("ssh_connection_status", rt, {"connectionId"}, &ssh_connection_status);

    constexpr Runs cmd = Runs::Command;
    r.add("ssh_save_connection", cmd, {"config"}, &ssh_save_connection);
    r.add("ssh_list_saved_connections", cmd, {}, &ssh_list_saved_connections);
    r.add("ssh_delete_connection", cmd, {"id"}, &ssh_delete_connection);
    r.add("ssh_save_port_forward", cmd, {"forward"}, &ssh_save_port_forward);
    r.add("ssh_list_port_forwards", cmd, {"connectionId"}, &ssh_list_port_forwards);
    r.add("ssh_delete_port_forward", cmd, {"id"}, &ssh_delete_port_forward);
}

}  // namespace moriv
