#include "db/snippets.hpp"

#include "db/ids.hpp"
#include "db/record.hpp"
#include "db/records_json.hpp"

namespace moriv {

void to_json(Json& j, const Snippet& s) {
    j = Json{{"id", s.id},
             {"title", s.title},
             {"content", s.content},
             {"cli_name", db::nullable(s.cli_name)},
             {"tags", db::nullable(s.tags)},
             {"usage_count", s.usage_count},
             {"created_at", s.created_at},
             {"updated_at", s.updated_at}};
}

std::expected<NewSnippet, std::string> Decode<NewSnippet>::from(const Json& v) {
    NewSnippet s;
    db::RecordDecoder r(v, "NewSnippet");
    r.field("title", s.title).field("content", s.content).field("cli_name", s.cli_name).field("tags", s.tags);
    if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
    return s;
}

namespace {

constexpr const char* kSelect =
    "SELECT id, title, content, cli_name, tags, usage_count, created_at, updated_at FROM snippets ";

Result<Snippet> read_snippet(sqlite::Row& r) {
    Snippet s{r.get<std::string>(0),
              r.get<std::string>(1),
              r.get<std::string>(2),
              r.get<std::optional<std::string>>(3),
              r.get<std::optional<std::string>>(4),
              r.get<std::int32_t>(5),
              r.get<std::int64_t>(6),
              r.get<std::int64_t>(7)};
    return r.finish(std::move(s));
}

}  // namespace

Result<std::vector<Snippet>> db_list_snippets(DbState& db, Arg<"cliName", std::optional<std::string>> cli_name) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    if (*cli_name)
        return (*c)->query_rows(std::string(kSelect) +
                                    "WHERE cli_name = ?1 OR cli_name IS NULL ORDER BY usage_count DESC",
                                read_snippet, **cli_name);
    return (*c)->query_rows(std::string(kSelect) + "ORDER BY usage_count DESC", read_snippet);
}

Result<Snippet> db_create_snippet(DbState& db, Arg<"snippet", NewSnippet> snippet) {
    NewSnippet& n = *snippet;
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    auto id = db::new_uuid_v4();
    if (!id) return std::unexpected(id.error());
    std::int64_t now = db::now_seconds();
    auto r = (*c)->execute(
        "INSERT INTO snippets (id, title, content, cli_name, tags, usage_count, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7)",
        *id, n.title, n.content, n.cli_name, n.tags, now, now);
    if (!r) return std::unexpected(r.error());
    return Snippet{std::move(*id), std::move(n.title), std::move(n.content), std::move(n.cli_name),
                   std::move(n.tags), 0, now, now};
}

Result<Snippet> db_use_snippet(DbState& db, Arg<"id", std::string> id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // The count is raised inside SQLite, never read and written back.
    auto u = (*c)->execute("UPDATE snippets SET usage_count = usage_count + 1, updated_at = ?1 WHERE id = ?2",
                           db::now_seconds(), *id);
    if (!u) return std::unexpected(u.error());
    return (*c)->query_row(std::string(kSelect) + "WHERE id = ?1", read_snippet, *id);
}

}  // namespace moriv
