#pragma once
// Command history: a searchable log of command lines, per project.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/record.hpp"

namespace moriv {

struct HistoryEntry {
    std::int64_t id = 0;
    std::string project_id;
    std::optional<std::string> session_id;
    std::string command;
    std::optional<std::string> cli_name;
    std::optional<std::int32_t> exit_code;
    std::optional<std::int64_t> duration_ms;
    std::int64_t timestamp = 0;
};
MORIV_RECORD(HistoryEntry, (id, project_id, session_id, command, cli_name, exit_code, duration_ms, timestamp))

struct NewHistoryEntry {
    std::string project_id;
    std::optional<std::string> session_id;
    std::string command;
    std::optional<std::string> cli_name;
    std::optional<std::int32_t> exit_code;
    std::optional<std::int64_t> duration_ms;
};
MORIV_RECORD(NewHistoryEntry, (project_id, session_id, command, cli_name, exit_code, duration_ms), .positional = true)

Result<void> db_add_history(DbState& db, Arg<"entry", NewHistoryEntry> entry);
// The latest use of each distinct command line, newest first; `limit` defaults to 20.
Result<std::vector<HistoryEntry>> db_recent_history(DbState& db,
                                                    Arg<"projectId", std::optional<std::string>> project_id,
                                                    Arg<"limit", std::optional<std::uint32_t>> limit);
// Entries whose command matches "%query%" under LIKE rules, newest first, at most 100.
Result<std::vector<HistoryEntry>> db_search_history(DbState& db, Arg<"query", std::string> query,
                                                    Arg<"projectId", std::optional<std::string>> project_id);

}  // namespace moriv
