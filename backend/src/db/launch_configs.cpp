/*
 * Lists, creates, changes and deletes launch configurations, kept as rows of cli_profiles. A
 * configuration without a project is global and shows in every project's list. The update builds
 * its SQL from the fields its patch carries, while the other commands use fixed statements. Each
 * command holds the database lock from before its first statement until it returns.
 */
#include "db/launch_configs.hpp"

#include <variant>

#include "db/ids.hpp"
#include "db/record.hpp"

namespace moriv {

namespace {

// Reads the columns by position, so the order here and in the SELECT of db_list_launch_configs
// must change together. The default flag is stored as a number, and any value but 0 counts as
// true.
Result<LaunchConfig> read_config(sqlite::Row& r) {
    LaunchConfig c{r.get<std::string>(0),  r.get<std::string>(1),       r.get<std::string>(2),
                   r.get<std::string>(3),  r.get<std::int32_t>(4) != 0, r.get<std::optional<std::string>>(5),
                   r.get<std::int64_t>(6), r.get<std::int64_t>(7)};
    return r.finish(std::move(c));
}

}  // namespace

// Defaults come first, then names in order; global configurations and the project's own are mixed
// within that order.
Result<std::vector<LaunchConfig>> db_list_launch_configs(Arg<"projectId", std::optional<std::string>> project_id,
                                                         DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // A NULL ?1 matches no project, leaving the global configurations alone.
    return (*c)->query_rows(
        "SELECT id, cli_name, profile_name, config, is_default, project_id, created_at, updated_at "
        "FROM cli_profiles WHERE project_id IS NULL OR project_id = ?1 "
        "ORDER BY is_default DESC, profile_name ASC",
        read_config, *project_id);
}

Result<LaunchConfig> db_create_launch_config(Arg<"config", NewLaunchConfig> config, DbState& db) {
    NewLaunchConfig& n = *config;
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    auto id = db::new_uuid_v4();
    if (!id) return std::unexpected(id.error());
    // One reading of the clock serves both columns, so a new row has equal created_at and
    // updated_at.
    std::int64_t now = db::now_seconds();
    bool is_default = n.is_default.value_or(false);
    auto r = (*c)->execute(
        "INSERT INTO cli_profiles "
        "(id, cli_name, profile_name, config, is_default, project_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        *id, n.cli_name, n.profile_name, n.config, is_default, n.project_id, now, now);
    if (!r) return std::unexpected(r.error());
    // Built from the values just inserted instead of reading the row back; the strings can be
    // moved because the statement has already run.
    return LaunchConfig{std::move(*id),
                        std::move(n.cli_name),
                        std::move(n.profile_name),
                        std::move(n.config),
                        is_default,
                        std::move(n.project_id),
                        now,
                        now};
}

// A patch with config and is_default gives "updated_at = ?1, config = ?2, is_default = ?3", and
// the id becomes ?4. An empty patch still renews updated_at, so the SET list is never empty.
Result<void> db_update_launch_config(Arg<"id", std::string> id, Arg<"patch", UpdateLaunchConfig> patch, DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // Only fixed fragments and parameter numbers enter the SQL text; the values are bound.
    using Value = std::variant<std::int64_t, std::string>;
    // The time must be the first value, as the text below already names it ?1.
    std::vector<Value> values{db::now_seconds()};
    std::string sets = "updated_at = ?1";
    // The value is stored before the text is written, so the new size is its parameter number,
    // counted from 1.
    auto add = [&](const char* column, Value v) {
        values.push_back(std::move(v));
        sets += std::string(", ") + column + " = ?" + std::to_string(values.size());
    };
    // A field missing from the patch adds no column and so keeps its stored value.
    if (patch->profile_name) add("profile_name", *patch->profile_name);
    if (patch->config) add("config", *patch->config);
    if (patch->is_default) add("is_default", std::int64_t{*patch->is_default ? 1 : 0});
    // Made in its place: g++ 12 misreads a moved-from temporary variant as unset.
    values.emplace_back(*std::move(id));
    // The id was added last, so the size of the list is its number.
    std::string sql = "UPDATE cli_profiles SET " + sets + " WHERE id = ?" + std::to_string(values.size());

    auto st = (*c)->prepare(sql);
    if (!st) return std::unexpected(st.error());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, the vector from 0.
        auto b = std::visit([&](const auto& v) { return st->bind(static_cast<int>(i + 1), v); }, values[i]);
        if (!b) return std::unexpected(b.error());
    }
    return st->run();
}

// The count of deleted rows is dropped, so an unknown id succeeds just like a real delete.
Result<void> db_delete_launch_config(Arg<"id", std::string> id, DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    auto r = (*c)->execute("DELETE FROM cli_profiles WHERE id = ?1", *id);
    if (!r) return std::unexpected(r.error());
    return {};
}

}  // namespace moriv
