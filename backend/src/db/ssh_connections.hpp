#pragma once
// Saved SSH connections and port-forward rules. No password or passphrase is ever stored: a saved
// connection holds the connection's settings only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/record.hpp"

namespace moriv {

struct SavedSshConnection {
    std::string id;
    std::string name;
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    std::string auth_method;
    std::optional<std::string> private_key_path;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> last_connected;
    std::int64_t connect_count = 0;
};
MORIV_RECORD(SavedSshConnection,
             (id, name, host, port, username, auth_method, private_key_path, created_at, updated_at, last_connected,
              connect_count),
             .keys = Keys::Camel)

// The settings a save writes; `auth_method` is "key", "password" or "agent".
struct SshConnectionFields {
    std::string id;
    std::string name;
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    std::string auth_method;
    std::optional<std::string> private_key_path;
};

struct SshPortForward {
    std::string id;
    std::string connection_id;
    std::uint16_t local_port = 0;
    std::string remote_host;
    std::uint16_t remote_port = 0;
    bool auto_start = false;
    std::int64_t created_at = 0;
};
MORIV_RECORD(SshPortForward, (id, connection_id, local_port, remote_host, remote_port, auto_start, created_at),
             .keys = Keys::Camel)

struct NewPortForward {
    std::string connection_id;
    std::uint16_t local_port = 0;
    std::optional<std::string> remote_host;
    std::uint16_t remote_port = 0;
    std::optional<bool> auto_start;
};
MORIV_RECORD(NewPortForward, (connection_id, local_port, remote_host, remote_port, auto_start), .keys = Keys::Camel,
             .positional = true)

// Inserts the connection or updates the row with its id (keeping when it was created, last
// connected and how often); answers the row as stored.
Result<SavedSshConnection> save_ssh_connection(const SshConnectionFields& fields, DbState& db);
Result<std::vector<SavedSshConnection>> ssh_list_saved_connections(DbState& db);
Result<void> ssh_delete_connection(Arg<"id", std::string> id, DbState& db);
Result<SshPortForward> ssh_save_port_forward(Arg<"forward", NewPortForward> forward, DbState& db);
Result<std::vector<SshPortForward>> ssh_list_port_forwards(Arg<"connectionId", std::string> connection_id, DbState& db);
Result<void> ssh_delete_port_forward(Arg<"id", std::string> id, DbState& db);

namespace db {
// A successful connect: stamps the saved row of the id, if there is one; answers the rows changed.
Result<std::int64_t> record_ssh_connect(sqlite::Connection& conn, const std::string& id, std::int64_t now);
}  // namespace db

}  // namespace moriv
