#pragma once
// The development servers of this run: their public records, captured logs and processes. One
// shared state behind one lock, reached by the four server commands and by the output readers.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "lib/decode.hpp"
#include "lib/guarded.hpp"
#include "lib/json.hpp"
#include "lib/record.hpp"
#include "platform/process.hpp"

namespace moriv {

struct ServerInfo {
    std::string id;
    std::string name;
    std::optional<std::uint16_t> port;
    std::string status;  // "starting", "running", "stopped"
    std::uint64_t started_at = 0;
};
MORIV_RECORD(ServerInfo, (id, name, port, status, started_at))

struct LogEntry {
    std::uint64_t timestamp = 0;
    std::string level;  // "info", "warn", "error"
    std::string message;
};
MORIV_RECORD(LogEntry, (timestamp, level, message))

struct ServerConfig {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::optional<std::map<std::string, std::string>> env;
};
MORIV_RECORD(ServerConfig, (name, command, args, cwd, env), .positional = true)

struct ServerProcess {
    std::unique_ptr<platform::ChildProcess> child;
    ServerInfo info;
    std::vector<LogEntry> logs;
};

struct ServerTable {
    // Insertion order is the table's order, so listing shows servers as they were started.
    std::vector<std::pair<std::string, ServerProcess>> servers;
    std::uint32_t next_id = 0;
    // Stopped servers whose group may still be in its grace; dropped once their thread ended.
    std::vector<std::unique_ptr<platform::ChildProcess>> stopping;

    ServerProcess* find(const std::string& id);
    void erase(const std::string& id);
};

using SharedServerTable = std::shared_ptr<Guarded<ServerTable>>;

inline constexpr std::size_t kMaxLogEntries = 5000;
inline constexpr std::size_t kLogTrim = 1000;

class ServerManager {
public:
    ServerManager() : table_(std::make_shared<Guarded<ServerTable>>()) {}
    ~ServerManager();

    const SharedServerTable& table() const { return table_; }

    // The servers still running when the application ends go the way a stop sends them.
    void stop_all();

private:
    SharedServerTable table_;
};

inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

std::expected<std::string, std::string> preview_start_server(const AppHandle& app, ServerManager& manager,
                                                             Arg<"config", ServerConfig> config);
std::expected<void, std::string> preview_stop_server(ServerManager& manager, Arg<"id", std::string> id);
std::expected<std::vector<ServerInfo>, std::string> preview_list_servers(ServerManager& manager);
std::expected<std::vector<LogEntry>, std::string> preview_server_logs(ServerManager& manager, Arg<"id", std::string> id,
                                                                      Arg<"level", std::optional<std::string>> level,
                                                                      Arg<"search", std::optional<std::string>> search);

// Whether an entry passes the level and search filters of the logs command.
bool log_entry_matches(const LogEntry& entry, const std::optional<std::string>& level,
                       const std::optional<std::string>& search_lower);

}  // namespace moriv
