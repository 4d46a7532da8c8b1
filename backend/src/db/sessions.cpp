#include "db/sessions.hpp"

#include "db/ids.hpp"
#include "db/record.hpp"
#include "db/records_json.hpp"

namespace moriv {

void to_json(Json& j, const TerminalSession& s) {
    j = Json{{"id", s.id},
             {"project_id", s.project_id},
             {"label", s.label},
             {"command", db::nullable(s.command)},
             {"cwd", db::nullable(s.cwd)},
             {"sort_order", s.sort_order},
             {"created_at", s.created_at},
             {"closed_at", db::nullable(s.closed_at)},
             {"is_active", s.is_active}};
}

std::expected<NewSession, std::string> Decode<NewSession>::from(const Json& v) {
    NewSession s;
    db::RecordDecoder r(v, "NewSession");
    r.field("id", s.id)
        .field("project_id", s.project_id)
        .field("label", s.label)
        .field("command", s.command)
        .field("cwd", s.cwd)
        .field("sort_order", s.sort_order);
    if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
    return s;
}

namespace {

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

Result<void> db_save_session(DbState& db, Arg<"session", NewSession> session) {
    const NewSession& s = *session;
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return done((*c)->execute(
        "INSERT OR REPLACE INTO terminal_sessions "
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

Result<void> db_close_all_sessions(DbState& db, Arg<"projectId", std::string> project_id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return done((*c)->execute(
        "UPDATE terminal_sessions SET is_active = 0, closed_at = ?1 "
        "WHERE project_id = ?2 AND is_active = 1",
        db::now_seconds(), *project_id));
}

}  // namespace moriv
