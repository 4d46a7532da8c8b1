/*
 * Declares the project record, its partial update and the commands that work on them. Listing
 * gives the latest opened first, and db_get_or_create_project covers opening a folder whether or
 * not it is known.
 */
#pragma once
// Projects: one row per folder the user has opened.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/record.hpp"

namespace moriv {

// Member order is part of the contract: rows are read into it by position, and create_project
// fills it by position too.
struct Project {
    std::string id;
    std::string name;
    std::string path;
    std::int64_t created_at = 0;
    std::int64_t last_opened = 0;
    std::int32_t open_count = 0;
    std::optional<std::string> default_cli;
    std::optional<std::string> settings;
};
MORIV_RECORD(Project, (id, name, path, created_at, last_opened, open_count, default_cli, settings))

// Absent and null alike leave a column unchanged.
struct ProjectPatch {
    // As absent means unchanged, a patch can replace default_cli or settings with other text but
    // cannot set them back to NULL.
    std::optional<std::string> name;
    std::optional<std::string> default_cli;
    std::optional<std::string> settings;
};
MORIV_RECORD(ProjectPatch, (name, default_cli, settings), .positional = true)

Result<std::vector<Project>> db_list_projects(DbState& db);
Result<Project> db_create_project(DbState& db, Arg<"name", std::string> name, Arg<"path", std::string> path);
Result<void> db_touch_project(DbState& db, Arg<"path", std::string> path);
Result<void> db_update_project(DbState& db, Arg<"id", std::string> id, Arg<"patch", ProjectPatch> patch);
Result<Project> db_get_or_create_project(DbState& db, Arg<"name", std::string> name, Arg<"path", std::string> path);

}  // namespace moriv
