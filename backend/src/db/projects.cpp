/*
 * Stores and finds the folders a user opens, with path as the natural key and a generated id as
 * the primary one. Each command takes the database lock once and passes the connection to the
 * local helpers, which do not lock; this lets db_get_or_create_project look up, then create or
 * touch, under a single lock. Failures are handed back to the caller as they come.
 */
#include "db/projects.hpp"

#include <limits>

#include "db/ids.hpp"
#include "db/record.hpp"

namespace moriv {

namespace {

// The columns must stay in the order of Project's members, since read_row matches them by
// position.
constexpr std::string_view kSelect =
    "SELECT id, name, path, created_at, last_opened, open_count, default_cli, settings FROM projects";

// The result is built from the values just written, without reading the row back. A path that is
// already stored breaks the UNIQUE rule and comes back as a database error.
Result<Project> create_project(sqlite::Connection& c, std::string name, std::string path) {
    auto id = db::new_uuid_v4();
    if (!id) return std::unexpected(id.error());
    std::int64_t now = db::now_seconds();
    auto r = c.execute(
        "INSERT INTO projects (id, name, path, created_at, last_opened, open_count) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 1)",
        *id, name, path, now, now);
    if (!r) return std::unexpected(r.error());
    return Project{std::move(*id), std::move(name), std::move(path), now, now, 1, std::nullopt, std::nullopt};
}

// A path with no row changes nothing and still succeeds.
Result<void> touch_project(sqlite::Connection& c, const std::string& path) {
    auto r = c.execute("UPDATE projects SET last_opened = ?1, open_count = open_count + 1 WHERE path = ?2",
                       db::now_seconds(), path);
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace

Result<std::vector<Project>> db_list_projects(DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return (*c)->query_rows(db::query_text({kSelect, " ORDER BY last_opened DESC"}), db::read_row<Project>);
}

Result<Project> db_create_project(DbState& db, Arg<"name", std::string> name, Arg<"path", std::string> path) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return create_project(**c, *std::move(name), *std::move(path));
}

Result<void> db_touch_project(DbState& db, Arg<"path", std::string> path) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return touch_project(**c, *path);
}

Result<void> db_update_project(DbState& db, Arg<"id", std::string> id, Arg<"patch", ProjectPatch> patch) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // One statement per present field; each commits on its own.
    const std::pair<const std::optional<std::string>&, const char*> updates[] = {
        {patch->name, "UPDATE projects SET name = ?1 WHERE id = ?2"},
        {patch->default_cli, "UPDATE projects SET default_cli = ?1 WHERE id = ?2"},
        {patch->settings, "UPDATE projects SET settings = ?1 WHERE id = ?2"},
    };
    // If name and settings are both given and the settings update fails, the new name stays. An
    // empty string counts as present and is stored, and an unknown id succeeds without changing a
    // row.
    for (const auto& [value, sql] : updates) {
        if (!value) continue;
        if (auto r = (*c)->execute(sql, *value, *id); !r) return std::unexpected(r.error());
    }
    return {};
}

Result<Project> db_get_or_create_project(DbState& db, Arg<"name", std::string> name, Arg<"path", std::string> path) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    auto found = (*c)->query_optional(db::query_text({kSelect, " WHERE path = ?1"}), db::read_row<Project>, *path);
    if (!found) return std::unexpected(found.error());
    // The given name is used only here; a project already stored under this path keeps its own.
    if (!*found) return create_project(**c, *std::move(name), *std::move(path));
    if (auto t = touch_project(**c, *path); !t) return std::unexpected(t.error());
    // The row as read before the touch, counting this opening.
    Project p = std::move(**found);
    // A stored count of 4 is returned as 5, and the largest int32 is left alone because raising it
    // would overflow. last_opened in the result is still the time of the previous opening.
    if (p.open_count < std::numeric_limits<std::int32_t>::max()) ++p.open_count;
    return p;
}

}  // namespace moriv
