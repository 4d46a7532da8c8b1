/*
 * Declares the stored form of a terminal tab, the smaller form a caller sends to save one, and the
 * commands that list, save and close them. Closing takes either one session id or a project id for
 * all its open tabs.
 */
#pragma once
// Saved terminal tabs, restored when their project opens again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/record.hpp"

namespace moriv {

// Built by position in read_session, so a new or moved member needs the same change there.
struct TerminalSession {
    std::string id;
    std::string project_id;
    std::string label;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::int32_t sort_order = 0;
    std::int64_t created_at = 0;
    // Empty while the tab is open; closing sets it.
    std::optional<std::int64_t> closed_at;
    bool is_active = false;
};
MORIV_RECORD(TerminalSession, (id, project_id, label, command, cwd, sort_order, created_at, closed_at, is_active))

struct NewSession {
    // Chosen by the caller, as db_save_session generates none.
    std::string id;
    std::string project_id;
    std::string label;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::int32_t sort_order = 0;
};
MORIV_RECORD(NewSession, (id, project_id, label, command, cwd, sort_order), .positional = true)

Result<std::vector<TerminalSession>> db_list_sessions(DbState& db, Arg<"projectId", std::string> project_id);
Result<void> db_save_session(DbState& db, Arg<"session", NewSession> session);
Result<void> db_close_session(DbState& db, Arg<"id", std::string> id);
Result<void> db_close_all_sessions(DbState& db, Arg<"projectId", std::string> project_id);

}  // namespace moriv
