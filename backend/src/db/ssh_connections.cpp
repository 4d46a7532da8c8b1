/*
 * Reads and writes the saved connections and their port-forward rules in SQL. The functions given
 * a DbState first take the connection with lock(), return its error if that fails, and hold it
 * until they return, so a write and the read that follows it run under one lock. Rows become
 * structs through db::read_row, and errors from the database pass up unchanged. Forward rules
 * point at their connection by connection_id, which ties their lifetime to that row.
 */
#include "db/ssh_connections.hpp"

#include "db/ids.hpp"
#include "db/record.hpp"

namespace moriv {

namespace {

// Shared by the read-back after a save and by the list, so both fill SavedSshConnection from the
// same columns. The order is that of the struct's MORIV_RECORD list; change the two together.
constexpr std::string_view kConnectionColumns =
    "id, name, host, port, username, auth_method, private_key_path, created_at, updated_at, last_connected, "
    "connect_count";

}  // namespace

Result<SavedSshConnection> save_ssh_connection(const SshConnectionFields& f, DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    std::int64_t now = db::now_seconds();
    // ?8 fills both times on insert, but a conflict takes only updated_at from the new values: a
    // row created at 100 and saved again at 250 keeps created_at 100 and gets updated_at 250.
    auto r = (*c)->execute(
        "INSERT INTO ssh_connections "
        "(id, name, host, port, username, auth_method, private_key_path, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, host = excluded.host, port = excluded.port, "
        "username = excluded.username, auth_method = excluded.auth_method, "
        "private_key_path = excluded.private_key_path, updated_at = excluded.updated_at",
        f.id, f.name, f.host, f.port, f.username, f.auth_method, f.private_key_path, now);
    if (!r) return std::unexpected(r.error());
    // The fields passed in lack the creation time and connect history, which an update leaves in
    // the row, so the answer has to be read back.
    return (*c)->query_row(db::query_text({"SELECT ", kConnectionColumns, " FROM ssh_connections WHERE id = ?1"}),
                           db::read_row<SavedSshConnection>, f.id);
}

Result<std::vector<SavedSshConnection>> ssh_list_saved_connections(DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // Connections never used have a null last_connected; they come after the used ones, sorted
    // among themselves by name.
    return (*c)->query_rows(db::query_text({"SELECT ", kConnectionColumns,
                                            " FROM ssh_connections ORDER BY last_connected DESC NULLS LAST, name ASC"}),
                            db::read_row<SavedSshConnection>);
}

Result<void> ssh_delete_connection(Arg<"id", std::string> id, DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // Its forward rules go with it through the cascading foreign key.
    auto r = (*c)->execute("DELETE FROM ssh_connections WHERE id = ?1", *id);
    // Only a database error fails here. The number of rows deleted is not looked at, so an id that
    // matches nothing also succeeds.
    if (!r) return std::unexpected(r.error());
    return {};
}

Result<SshPortForward> ssh_save_port_forward(Arg<"forward", NewPortForward> forward, DbState& db) {
    NewPortForward& n = *forward;
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    auto id = db::new_uuid_v4();
    if (!id) return std::unexpected(id.error());
    // A rule sent with just ports 8080 and 80 is stored with remote host "localhost" and
    // auto_start false. Each call makes a fresh id, so this inserts and never updates an existing
    // rule.
    SshPortForward f{
        std::move(*id), std::move(n.connection_id),   n.local_port,     n.remote_host.value_or("localhost"),
        n.remote_port,  n.auto_start.value_or(false), db::now_seconds()};
    auto r = (*c)->execute(
        "INSERT INTO ssh_port_forwards "
        "(id, connection_id, local_port, remote_host, remote_port, auto_start, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        f.id, f.connection_id, f.local_port, f.remote_host, f.remote_port, f.auto_start, f.created_at);
    if (!r) return std::unexpected(r.error());
    // Every column was set from f, so it already equals the stored row and needs no second query.
    return f;
}

Result<std::vector<SshPortForward>> ssh_list_port_forwards(Arg<"connectionId", std::string> connection_id,
                                                           DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return (*c)->query_rows(
        "SELECT id, connection_id, local_port, remote_host, remote_port, auto_start, created_at "
        "FROM ssh_port_forwards WHERE connection_id = ?1 ORDER BY local_port",
        db::read_row<SshPortForward>, *connection_id);
}

Result<void> ssh_delete_port_forward(Arg<"id", std::string> id, DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    auto r = (*c)->execute("DELETE FROM ssh_port_forwards WHERE id = ?1", *id);
    if (!r) return std::unexpected(r.error());
    return {};
}

namespace db {

// Takes an open connection instead of locking a DbState, so the caller supplies it. The increment
// happens inside the statement, with no separate read of the count, and an unknown id gives 0.
Result<std::int64_t> record_ssh_connect(sqlite::Connection& conn, const std::string& id, std::int64_t now) {
    return conn.execute(
        "UPDATE ssh_connections SET last_connected = ?1, connect_count = connect_count + 1, updated_at = ?1 "
        "WHERE id = ?2",
        now, id);
}

}  // namespace db

}  // namespace moriv
