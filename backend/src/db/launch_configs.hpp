#pragma once
// Launch configurations: saved ways of starting an assistant, global or bound to one project.
// The `config` payload is the page's JSON text; it is stored and returned unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/record.hpp"

namespace moriv {

struct LaunchConfig {
    std::string id;
    std::string cli_name;
    std::string profile_name;
    std::string config;
    bool is_default = false;
    std::optional<std::string> project_id;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};
MORIV_RECORD(LaunchConfig, (id, cli_name, profile_name, config, is_default, project_id, created_at, updated_at))

struct NewLaunchConfig {
    std::string cli_name;
    std::string profile_name;
    std::string config;
    std::optional<bool> is_default;
    std::optional<std::string> project_id;
};
MORIV_RECORD(NewLaunchConfig, (cli_name, profile_name, config, is_default, project_id), .positional = true)

// Absent and null alike leave a column unchanged.
struct UpdateLaunchConfig {
    std::optional<std::string> profile_name;
    std::optional<std::string> config;
    std::optional<bool> is_default;
};
MORIV_RECORD(UpdateLaunchConfig, (profile_name, config, is_default), .positional = true)

Result<std::vector<LaunchConfig>> db_list_launch_configs(Arg<"projectId", std::optional<std::string>> project_id,
                                                         DbState& db);
Result<LaunchConfig> db_create_launch_config(Arg<"config", NewLaunchConfig> config, DbState& db);
Result<void> db_update_launch_config(Arg<"id", std::string> id, Arg<"patch", UpdateLaunchConfig> patch, DbState& db);
Result<void> db_delete_launch_config(Arg<"id", std::string> id, DbState& db);

}  // namespace moriv
