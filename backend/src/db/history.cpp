#include "db/history.hpp"

#include "db/ids.hpp"
#include "db/record.hpp"
#include "db/records_json.hpp"

namespace moriv {

void to_json(Json& j, const HistoryEntry& e) {
    j = Json{{"id", e.id},
             {"project_id", e.project_id},
             {"session_id", db::nullable(e.session_id)},
             {"command", e.command},
             {"cli_name", db::nullable(e.cli_name)},
             {"exit_code", db::nullable(e.exit_code)},
             {"duration_ms", db::nullable(e.duration_ms)},
             {"timestamp", e.timestamp}};
}

std::expected<NewHistoryEntry, std::string> Decode<NewHistoryEntry>::from(const Json& v) {
    NewHistoryEntry e;
    db::RecordDecoder r(v, "NewHistoryEntry");
    r.field("project_id", e.project_id)
        .field("session_id", e.session_id)
        .field("command", e.command)
        .field("cli_name", e.cli_name)
        .field("exit_code", e.exit_code)
        .field("duration_ms", e.duration_ms);
    if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
    return e;
}

namespace {

constexpr const char* kColumns =
    "SELECT id, project_id, session_id, command, cli_name, exit_code, duration_ms, timestamp ";

Result<HistoryEntry> read_entry(sqlite::Row& r) {
    HistoryEntry e{r.get<std::int64_t>(0),
                   r.get<std::string>(1),
                   r.get<std::optional<std::string>>(2),
                   r.get<std::string>(3),
                   r.get<std::optional<std::string>>(4),
                   r.get<std::optional<std::int32_t>>(5),
                   r.get<std::optional<std::int64_t>>(6),
                   r.get<std::int64_t>(7)};
    return r.finish(std::move(e));
}

}  // namespace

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

Result<std::vector<HistoryEntry>> db_recent_history(DbState& db, Arg<"projectId", std::optional<std::string>> project_id,
                                                    Arg<"limit", std::optional<std::uint32_t>> limit) {
    std::int64_t n = limit->value_or(20);
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // Plain columns beside a single MAX come from the row holding that maximum.
    if (*project_id)
        return (*c)->query_rows(std::string(kColumns) +
                                    "FROM command_history WHERE project_id = ?1 "
                                    "GROUP BY command ORDER BY MAX(timestamp) DESC LIMIT ?2",
                                read_entry, **project_id, n);
    return (*c)->query_rows(std::string(kColumns) +
                                "FROM command_history "
                                "GROUP BY command ORDER BY MAX(timestamp) DESC LIMIT ?1",
                            read_entry, n);
}

Result<std::vector<HistoryEntry>> db_search_history(DbState& db, Arg<"query", std::string> query,
                                                    Arg<"projectId", std::optional<std::string>> project_id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // The query's own "%" and "_" stay wildcards; the pattern is still a bound value.
    std::string pattern = "%" + *query + "%";
    if (*project_id)
        return (*c)->query_rows(std::string(kColumns) +
                                    "FROM command_history WHERE project_id = ?1 AND command LIKE ?2 "
                                    "ORDER BY timestamp DESC LIMIT 100",
                                read_entry, **project_id, pattern);
    return (*c)->query_rows(std::string(kColumns) +
                                "FROM command_history WHERE command LIKE ?1 "
                                "ORDER BY timestamp DESC LIMIT 100",
                            read_entry, pattern);
}

}  // namespace moriv
