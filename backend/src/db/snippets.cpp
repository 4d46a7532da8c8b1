/*
 * Stores reusable texts and counts how often each is used, which sets their order in lists.
 * Creating one starts its count at 0, and db_use_snippet raises it and returns the updated row.
 * Each command holds the database lock for all its statements.
 */
#include "db/snippets.hpp"

#include "db/ids.hpp"
#include "db/record.hpp"

namespace moriv {

namespace {

// The trailing space is needed, as the WHERE and ORDER BY pieces are appended directly.
constexpr std::string_view kSelect =
    "SELECT id, title, content, cli_name, tags, usage_count, created_at, updated_at FROM snippets ";

}  // namespace

Result<std::vector<Snippet>> db_list_snippets(DbState& db, Arg<"cliName", std::optional<std::string>> cli_name) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // With a name given, snippets bound to no assistant are included too; without one, the list
    // holds every snippet, whatever its cli_name.
    if (*cli_name)
        return (*c)->query_rows(
            db::query_text({kSelect, "WHERE cli_name = ?1 OR cli_name IS NULL ORDER BY usage_count DESC"}),
            db::read_row<Snippet>, **cli_name);
    return (*c)->query_rows(db::query_text({kSelect, "ORDER BY usage_count DESC"}), db::read_row<Snippet>);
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
    // The texts are moved out only now, after the insert has finished with them.
    return Snippet{std::move(*id),
                   std::move(n.title),
                   std::move(n.content),
                   std::move(n.cli_name),
                   std::move(n.tags),
                   0,
                   now,
                   now};
}

Result<Snippet> db_use_snippet(DbState& db, Arg<"id", std::string> id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // The count is raised inside SQLite, never read and written back.
    auto u = (*c)->execute("UPDATE snippets SET usage_count = usage_count + 1, updated_at = ?1 WHERE id = ?2",
                           db::now_seconds(), *id);
    if (!u) return std::unexpected(u.error());
    // An unknown id passes the update with no row changed and fails here with "Query returned no
    // rows".
    return (*c)->query_row(db::query_text({kSelect, "WHERE id = ?1"}), db::read_row<Snippet>, *id);
}

}  // namespace moriv
