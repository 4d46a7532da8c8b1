/*
 * Keeps the registry of connections behind one lock and serves lookup, listing, status and removal
 * from it. The status is not stored but asked of the session at each call, so a connection whose
 * session has ended stays listed as disconnected until it is removed or replaced under the same
 * id.
 */
#include "ssh/connection.hpp"

#include "ssh/log.hpp"

namespace moriv {

SshConnectionStatus SshConnection::status() const {
    return handle && handle->connected() ? SshConnectionStatus::Connected : SshConnectionStatus::Disconnected;
}

SshActiveConnection SshConnection::active() const {
    return SshActiveConnection{config.id, config, status(), remote_home, connected_at};
}

bool SshManager::contains(const std::string& connection_id) {
    auto c = connections_.lock();
    // A lock that cannot be had reads as "not registered", since a bool has no room for the error.
    return c && (*c)->contains(connection_id);
}

Result<SshManager::Lock> SshManager::lock() {
    auto c = connections_.lock();
    if (!c) return std::unexpected(AppError::lock_poisoned());
    // The lock moves out with the handle and stays held for as long as the caller keeps the
    // result.
    return std::move(*c);
}

Result<SshHandle> get_connection_handle(SshManager& ssh, const std::string& connection_id) {
    auto reg = ssh.lock();
    if (!reg) return std::unexpected(reg.error());
    auto it = (*reg)->find(connection_id);
    if (it == (*reg)->end()) return std::unexpected(AppError::connection_not_found(connection_id));
    if (it->second.status() != SshConnectionStatus::Connected)
        return std::unexpected(AppError::ssh("Connection is not active"));
    // The caller gets its own reference and uses it without the lock, so the session may still end
    // at any moment after this check.
    return it->second.handle;
}

Result<void> ssh_disconnect(Arg<"connectionId", std::string> connection_id, SshManager& ssh) {
    SshHandle handle;
    {
        auto reg = ssh.lock();
        if (!reg) return std::unexpected(reg.error());
        // Once the record is out of the map, a second disconnect of the same id gets "not found"
        // instead of closing the session twice.
        auto node = (*reg)->extract(*connection_id);
        if (node.empty()) return std::unexpected(AppError::connection_not_found(*connection_id));
        handle = std::move(node.mapped().handle);
        ssh::log(spdlog::level::info, ssh::kConnectionTarget, "SSH disconnected: {}", *connection_id);
    }
    // Waits for the session's owner, so outside the registry's lock.
    if (handle) handle->disconnect();
    return {};
}

Result<std::vector<SshActiveConnection>> ssh_list_connections(SshManager& ssh) {
    auto reg = ssh.lock();
    if (!reg) return std::unexpected(reg.error());
    std::vector<SshActiveConnection> out;
    out.reserve((*reg)->size());
    for (const auto& [id, c] : **reg) out.push_back(c.active());
    return out;
}

Result<SshActiveConnection> ssh_connection_status(Arg<"connectionId", std::string> connection_id, SshManager& ssh) {
    auto reg = ssh.lock();
    if (!reg) return std::unexpected(reg.error());
    auto it = (*reg)->find(*connection_id);
    if (it == (*reg)->end()) return std::unexpected(AppError::connection_not_found(*connection_id));
    return it->second.active();
}

}  // namespace moriv
