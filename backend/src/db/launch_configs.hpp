#pragma once
// Launch configurations: saved ways of starting an assistant, global or bound to one project.
// The `config` payload is the page's JSON text; it is stored and returned unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/decode.hpp"
#include "lib/json.hpp"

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
void to_json(Json& j, const LaunchConfig& c);

struct NewLaunchConfig {
    std::string cli_name;
    std::string profile_name;
    std::string config;
    std::optional<bool> is_default;
    std::optional<std::string> project_id;
};

// Absent and null alike leave a column unchanged.
struct UpdateLaunchConfig {
    std::optional<std::string> profile_name;
    std::optional<std::string> config;
    std::optional<bool> is_default;
};

template <>
struct Decode<NewLaunchConfig> {
    static std::expected<NewLaunchConfig, std::string> from(const Json& v);
};
template <>
struct Decode<UpdateLaunchConfig> {
    static std::expected<UpdateLaunchConfig, std::string> from(const Json& v);
};

Result<std::vector<LaunchConfig>> db_list_launch_configs(Arg<"projectId", std::optional<std::string>> project_id, DbState& db);
Result<LaunchConfig> db_create_launch_config(Arg<"config", NewLaunchConfig> config, DbState& db);
Result<void> db_update_launch_config(Arg<"id", std::string> id, Arg<"patch", UpdateLaunchConfig> patch, DbState& db);
Result<void> db_delete_launch_config(Arg<"id", std::string> id, DbState& db);

}  // namespace moriv
