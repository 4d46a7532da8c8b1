/*
 * Keeps the terminal tabs of each project as rows that are marked closed and not deleted. Saving
 * writes a row as active, closing clears the flag and stamps the time, and listing returns only
 * active rows. The caller supplies the session id, so saving the same id again replaces that tab.
 */
#include "db/sessions.hpp"

#include "db/ids.hpp"
#include "db/record.hpp"

namespace moriv {

namespace {

// The indexes follow the column list in db_list_sessions, so change both together. Only the value
// 1 reads as active, which matches the query's own test; a bool read would accept any nonzero
// number.
Result<TerminalSession> read_session(sqlite::Row& r) {
    TerminalSession s{r.get<std::string>(0),
                      r.get<std::string>(1),
                      r.get<std::string>(2),
                      r.get<std::optional<std::string>>(3),
                      r.get<std::optional<std::string>>(4),
                      r.get<std::int32_t>(5),
                      r.get<std::int64_t>(6),
                      r.get<std::optional<std::int64_t>>(7),
                      r.get<std::int32_t>(8) == 1};
    return r.finish(std::move(s));
}

// Drops the changed row count, so closing an unknown id is a success.
Result<void> done(Result<std::int64_t> r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace

Result<std::vector<TerminalSession>> db_list_sessions(DbState& db, Arg<"projectId", std::string> project_id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return (*c)->query_rows(
        "SELECT id, project_id, label, command, cwd, sort_order, created_at, closed_at, is_active "
        "FROM terminal_sessions WHERE project_id = ?1 AND is_active = 1 "
        "ORDER BY sort_order",
        read_session, *project_id);
}

// A row with the same id is replaced whole: it becomes active, created_at is the time of this
// save, and closed_at, missing from the column list, returns to NULL.
Result<void> db_save_session(DbState& db, Arg<"session", NewSession> session) {
    const NewSession& s = *session;
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return done(
        (*c)->execute("INSERT OR REPLACE INTO terminal_sessions "
                      "(id, project_id, label, command, cwd, sort_order, created_at, is_active) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1)",
                      s.id, s.project_id, s.label, s.command, s.cwd, s.sort_order, db::now_seconds()));
}

Result<void> db_close_session(DbState& db, Arg<"id", std::string> id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return done((*c)->execute("UPDATE terminal_sessions SET is_active = 0, closed_at = ?1 WHERE id = ?2",
                              db::now_seconds(), *id));
}

// The is_active test keeps the closing time of tabs that were closed earlier.
Result<void> db_close_all_sessions(DbState& db, Arg<"projectId", std::string> project_id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return done(
        (*c)->execute("UPDATE terminal_sessions SET is_active = 0, closed_at = ?1 "
                      "WHERE project_id = ?2 AND is_active = 1",
                      db::now_seconds(), *project_id));
}

}  // namespace moriv
