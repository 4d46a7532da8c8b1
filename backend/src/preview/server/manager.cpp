/*
 * Starts, stops and lists development servers and filters their logs, through one locked table
 * that the output handlers share. A start records the server first, launches the process with the
 * lock released, then locks again to attach the child. A stop marks the record "stopped" and moves
 * the child to the stopping list, while the record and its logs stay in the table.
 */
#include "preview/server/manager.hpp"

#include <spdlog/spdlog.h>

#include <chrono>

#include "platform/os_error.hpp"
#include "preview/server/output.hpp"

namespace moriv {

namespace {

constexpr std::chrono::milliseconds kStopGrace{2000};

std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

// The pointer leads into the vector, so it holds only under the table's lock and until the next
// insertion or erase.
ServerProcess* ServerTable::find(const std::string& id) {
    for (auto& [k, p] : servers)
        if (k == id) return &p;
    return nullptr;
}

void ServerTable::erase(const std::string& id) {
    for (auto it = servers.begin(); it != servers.end(); ++it)
        if (it->first == id) {
            // Erasing invalidates the iterator, so the loop must end here.
            servers.erase(it);
            return;
        }
}

ServerManager::~ServerManager() { stop_all(); }

void ServerManager::stop_all() {
    std::vector<std::unique_ptr<platform::ChildProcess>> children;
    if (auto t = table_->lock()) {
        for (auto& [id, p] : (*t)->servers)
            if (p.child) {
                children.push_back(std::move(p.child));
                // With the status already "stopped", the handler for the end of the output sends
                // no exit event.
                p.info.status = "stopped";
            }
        for (auto& c : (*t)->stopping) children.push_back(std::move(c));
        (*t)->stopping.clear();
    }
    // Outside the lock: the children's threads take it while they finish.
    for (auto& c : children) c->stop_and_wait(kStopGrace);
}

std::expected<std::string, std::string> preview_start_server(const AppHandle& app, ServerManager& manager,
                                                             Arg<"config", ServerConfig> config_arg) {
    const ServerConfig& config = *config_arg;
    const SharedServerTable& table = manager.table();
    std::string id;
    {
        // The record must exist before the process starts, because handle_line stores a line only
        // if it finds one. Ids count up from "server-0", and a failed start still uses up its
        // number.
        auto t = table->lock();
        if (!t) return std::unexpected(std::string(kPoisoned));
        id = "server-" + std::to_string((*t)->next_id);
        (*t)->next_id += 1;
        ServerProcess p;
        p.info = ServerInfo{id, config.name, std::nullopt, "starting", now_seconds()};
        (*t)->servers.emplace_back(id, std::move(p));
    }
    platform::ProcessOptions options;
    options.argv.push_back(config.command);
    options.argv.insert(options.argv.end(), config.args.begin(), config.args.end());
    if (config.cwd) options.cwd = *config.cwd;
    // Python buffers a pipe's output in blocks, so a server's address line would wait for kilobytes
    // of output; the preview needs its lines as they are printed.
    options.env.emplace_back("PYTHONUNBUFFERED", "1");
    if (config.env)
        for (const auto& [name, value] : *config.env) options.env.emplace_back(name, value);
    auto child = platform::ChildProcess::start(options, preview::server_output_handlers(app, table, id));
    if (!child) {
        if (auto t = table->lock()) (*t)->erase(id);
        return std::unexpected("Failed to spawn server: " + platform::os_error_text(child.error().value()));
    }
    {
        auto t = table->lock();
        if (!t) {
            (*child)->stop(kStopGrace);
            return std::unexpected(std::string(kPoisoned));
        }
        // Looked up anew, because other commands may have changed the vector while the lock was
        // free. The process may have ended by now; its record then already says "stopped" and
        // still receives the child.
        if (ServerProcess* p = (*t)->find(id)) p->child = std::move(*child);
    }
    spdlog::info("Preview server started: {} ({})", id, config.name);
    return id;
}

std::expected<void, std::string> preview_stop_server(ServerManager& manager, Arg<"id", std::string> id_arg) {
    const std::string& id = *id_arg;
    auto t = manager.table()->lock();
    if (!t) return std::unexpected(std::string(kPoisoned));
    ServerProcess* p = (*t)->find(id);
    // An unknown id counts as success; a known server without a child only gets its status set.
    if (!p) return {};
    if (p->child) {
        p->child->stop(kStopGrace);
        // Kept until its thread ends, which may still deliver the last lines of its output.
        std::erase_if((*t)->stopping, [](const auto& c) { return c->finished(); });
        (*t)->stopping.push_back(std::move(p->child));
    }
    // Set under the same lock as the stop call, so the closing handler, which needs this lock too,
    // finds it.
    p->info.status = "stopped";
    spdlog::info("Preview server stopped: {}", id);
    return {};
}

std::expected<std::vector<ServerInfo>, std::string> preview_list_servers(ServerManager& manager) {
    auto t = manager.table()->lock();
    if (!t) return std::unexpected(std::string(kPoisoned));
    std::vector<ServerInfo> out;
    for (const auto& [id, p] : (*t)->servers) out.push_back(p.info);
    return out;
}

// The level must match exactly, while the search is a substring test on the lowered message:
// "fail" finds "Failed to bind". An absent filter lets the entry pass.
bool log_entry_matches(const LogEntry& entry, const std::optional<std::string>& level,
                       const std::optional<std::string>& search_lower) {
    if (level && entry.level != *level) return false;
    if (search_lower && preview::lower_text(entry.message).find(*search_lower) == std::string::npos) return false;
    return true;
}

std::expected<std::vector<LogEntry>, std::string> preview_server_logs(
    ServerManager& manager, Arg<"id", std::string> id, Arg<"level", std::optional<std::string>> level,
    Arg<"search", std::optional<std::string>> search) {
    std::optional<std::string> needle;
    // Lowered once, before the lock is taken, since log_entry_matches expects a needle already in
    // lower case.
    if (*search) needle = preview::lower_text(**search);
    auto t = manager.table()->lock();
    if (!t) return std::unexpected(std::string(kPoisoned));
    ServerProcess* p = (*t)->find(*id);
    if (!p) return std::unexpected(std::string("Server not found"));
    std::vector<LogEntry> out;
    for (const auto& e : p->logs)
        if (log_entry_matches(e, *level, needle)) out.push_back(e);
    return out;
}

}  // namespace moriv
