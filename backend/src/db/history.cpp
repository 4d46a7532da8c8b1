/*
 * Logs command lines in the command_history table and reads them back, either as the latest use of
 * each distinct command or as a text search. Both readers share one column list and choose between
 * two statements, with or without a project filter. The lock is taken before any SQL and held
 * until the function returns.
 */
#include "db/history.hpp"

#include "db/ids.hpp"
#include "db/record.hpp"

namespace moriv {

namespace {

// Same columns in the same order as the fields of HistoryEntry, since both readers turn these rows
// into that type; a new field needs its column here as well.
constexpr std::string_view kColumns =
    "SELECT id, project_id, session_id, command, cli_name, exit_code, duration_ms, timestamp ";

}  // namespace

// The insert names no id, which is left to the table, and stamps the row with the time of logging,
// not a time from the caller.
Result<void> db_add_history(DbState& db, Arg<"entry", NewHistoryEntry> entry) {
    const NewHistoryEntry& e = *entry;
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    auto r = (*c)->execute(
        "INSERT INTO command_history "
        "(project_id, session_id, command, cli_name, exit_code, duration_ms, timestamp) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        e.project_id, e.session_id, e.command, e.cli_name, e.exit_code, e.duration_ms, db::now_seconds());
    if (!r) return std::unexpected(r.error());
    return {};
}

// With "ls" logged at 10 and 30 and "make" at 20, the result is "ls" (30), then "make" (20).
// Without a project, the same command used in two projects is one entry, from whichever used it
// last.
Result<std::vector<HistoryEntry>> db_recent_history(DbState& db,
                                                    Arg<"projectId", std::optional<std::string>> project_id,
                                                    Arg<"limit", std::optional<std::uint32_t>> limit) {
    // Widening from unsigned 32 bits keeps the number from turning negative, which SQLite would
    // take as no limit; 0 gives no rows.
    std::int64_t n = limit->value_or(20);
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // Plain columns beside a single MAX come from the row holding that maximum.
    if (*project_id)
        return (*c)->query_rows(db::query_text({kColumns,
                                                "FROM command_history WHERE project_id = ?1 "
                                                "GROUP BY command ORDER BY MAX(timestamp) DESC LIMIT ?2"}),
                                db::read_row<HistoryEntry>, **project_id, n);
    return (*c)->query_rows(db::query_text({kColumns,
                                            "FROM command_history "
                                            "GROUP BY command ORDER BY MAX(timestamp) DESC LIMIT ?1"}),
                            db::read_row<HistoryEntry>, n);
}

// A query "git" becomes "%git%". An empty one becomes "%%", which matches any command, so the
// newest 100 entries come back.
Result<std::vector<HistoryEntry>> db_search_history(DbState& db, Arg<"query", std::string> query,
                                                    Arg<"projectId", std::optional<std::string>> project_id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // The query's own "%" and "_" stay wildcards; the pattern is still a bound value.
    std::string pattern = "%" + *query + "%";
    if (*project_id)
        return (*c)->query_rows(db::query_text({kColumns,
                                                "FROM command_history WHERE project_id = ?1 AND command LIKE ?2 "
                                                "ORDER BY timestamp DESC LIMIT 100"}),
                                db::read_row<HistoryEntry>, **project_id, pattern);
    return (*c)->query_rows(db::query_text({kColumns,
                                            "FROM command_history WHERE command LIKE ?1 "
                                            "ORDER BY timestamp DESC LIMIT 100"}),
                            db::read_row<HistoryEntry>, pattern);
}

}  // namespace moriv
