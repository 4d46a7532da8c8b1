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

using ConnectionId = Arg<"connectionId", std::string>;
using Config = Arg<"config", SshConnectionConfig>;
using Password = Arg<"password", std::optional<std::string>>;
using Fingerprint = Arg<"hostKeyFingerprint", std::optional<std::string>>;
using Id = Arg<"id", std::string>;
using Size = std::optional<std::uint32_t>;

Result<SavedSshConnection> save_connection(SshConnectionConfig c, DbState& db) {
    return save_ssh_connection(
        SshConnectionFields{std::move(c.id), std::move(c.name), std::move(c.host), c.port, std::move(c.username),
                            std::string(auth_method_name(c.auth_method)), std::move(c.private_key_path)},
        db);
}

}  // namespace

void register_ssh_commands(CommandRegistry& r) {
    constexpr Runs rt = Runs::Runtime;
    r.add("ssh_connect", rt,
          [](AppHandle app, Config config, Password password, Fingerprint fp, SshManager& ssh, DbState& db) {
              return ssh_connect(std::move(app), *std::move(config), *std::move(password), *std::move(fp), ssh, db);
          });
    r.add("ssh_test_connection", rt, [](Config config, Password password, Fingerprint fp) {
        return ssh_test_connection(*std::move(config), *std::move(password), *std::move(fp));
    });
    // A disconnect ends the connection's forwards too; its terminals end with its session.
    r.add("ssh_disconnect", rt, [](ConnectionId id, SshManager& ssh, PortForwardState& forwards) {
        auto done = ssh_disconnect(*id, ssh);
        if (done) stop_forwards_of(*id, forwards);
        return done;
    });
    r.add("ssh_list_connections", rt, &ssh_list_connections);
    r.add("ssh_connection_status", rt,
          [](ConnectionId id, SshManager& ssh) { return ssh_connection_status(*std::move(id), ssh); });

    r.add("ssh_spawn_terminal", rt,
          [](AppHandle app, ConnectionId id, Arg<"cols", Size> cols, Arg<"rows", Size> rows, SshManager& ssh,
             SshTerminalState& terms) {
              return ssh_spawn_terminal(std::move(app), *std::move(id), *cols, *rows, ssh, terms);
          });
    r.add("ssh_write", rt, [](Id id, Arg<"data", std::string> data, SshTerminalState& terms) {
        return ssh_write(*std::move(id), *std::move(data), terms);
    });
    r.add("ssh_resize", rt,
          [](Id id, Arg<"cols", std::uint32_t> cols, Arg<"rows", std::uint32_t> rows, SshTerminalState& terms) {
              ssh_resize(*std::move(id), *cols, *rows, terms);
          });
    r.add("ssh_close_terminal", rt, [](Id id, SshTerminalState& terms) { ssh_close_terminal(*std::move(id), terms); });

    r.add("ssh_start_forward", rt,
          [](ConnectionId id, Arg<"localPort", std::uint16_t> local, Arg<"remoteHost", std::optional<std::string>> host,
             Arg<"remotePort", std::uint16_t> remote, SshManager& ssh, PortForwardState& forwards) {
              return ssh_start_forward(*std::move(id), *local, *std::move(host), *remote, ssh, forwards);
          });
    r.add("ssh_stop_forward", rt, [](Arg<"forwardId", std::string> id, PortForwardState& forwards) {
        return ssh_stop_forward(*std::move(id), forwards);
    });
    r.add("ssh_list_forwards", rt, &ssh_list_forwards);
    // Paths and kinds only, for the key browser; the page never reads a key file itself.
    r.add("ssh_list_key_files", rt, &ssh_list_key_files);

    constexpr Runs cmd = Runs::Command;
    r.add("ssh_save_connection", cmd, [](Config config, DbState& db) { return save_connection(*std::move(config), db); });
    r.add("ssh_list_saved_connections", cmd, &ssh_list_saved_connections);
    r.add("ssh_delete_connection", cmd, [](Id id, DbState& db) { return ssh_delete_connection(*std::move(id), db); });
    r.add("ssh_save_port_forward", cmd, [](Arg<"forward", NewPortForward> forward, DbState& db) {
        return ssh_save_port_forward(*std::move(forward), db);
    });
    r.add("ssh_list_port_forwards", cmd,
          [](ConnectionId id, DbState& db) { return ssh_list_port_forwards(*std::move(id), db); });
    r.add("ssh_delete_port_forward", cmd, [](Id id, DbState& db) { return ssh_delete_port_forward(*std::move(id), db); });
}

}  // namespace moriv
