#pragma once
// Saved terminal tabs, restored when their project opens again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/decode.hpp"
#include "lib/json.hpp"

namespace moriv {

struct TerminalSession {
    std::string id;
    std::string project_id;
    std::string label;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::int32_t sort_order = 0;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> closed_at;
    bool is_active = false;
};
void to_json(Json& j, const TerminalSession& s);

struct NewSession {
    std::string id;
    std::string project_id;
    std::string label;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::int32_t sort_order = 0;
};

template <>
struct Decode<NewSession> {
    static std::expected<NewSession, std::string> from(const Json& v);
};

Result<std::vector<TerminalSession>> db_list_sessions(DbState& db, Arg<"projectId", std::string> project_id);
Result<void> db_save_session(DbState& db, Arg<"session", NewSession> session);
Result<void> db_close_session(DbState& db, Arg<"id", std::string> id);
Result<void> db_close_all_sessions(DbState& db, Arg<"projectId", std::string> project_id);

}  // namespace moriv
