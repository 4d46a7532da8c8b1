#pragma once
// The registry of live SSH connections and its three commands. The registry's lock is held for a
// lookup, an insert, a removal or a copy, never across a wait for the network.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/arg.hpp"
#include "lib/guarded.hpp"
#include "ssh/config.hpp"
#include "ssh/session.hpp"

namespace moriv {

// A shared reference to a session's owner: a registry entry that goes never frees a session that
// other work still uses.
using SshHandle = std::shared_ptr<ssh::Session>;

struct SshConnection {
    SshConnectionConfig config;
    std::optional<std::string> remote_home;
    std::optional<std::int64_t> connected_at;
    SshHandle handle;

    // Follows the transport: "disconnected" once the session has ended.
    SshConnectionStatus status() const;
    SshActiveConnection active() const;
};

// Shared with the forwards' accept loops, which look a connection up for each local client.
class SshManager : public std::enable_shared_from_this<SshManager> {
public:
    using Map = std::map<std::string, SshConnection>;
    using Lock = Guarded<Map>::Handle;

    explicit SshManager(ssh::SessionOptions options = {}) : options_(options) {}

    const ssh::SessionOptions& session_options() const { return options_; }

    // Whether a connection is registered under the id, connected or not.
    bool contains(const std::string& connection_id);

    // The registry, or "Lock poisoned".
    Result<Lock> lock();

private:
    ssh::SessionOptions options_;
    Guarded<Map> connections_;
};

// The one lookup of every remote operation: the session of a connected record.
Result<SshHandle> get_connection_handle(SshManager& ssh, const std::string& connection_id);

// Removes the record, then closes what runs on the session and sends the disconnect.
Result<void> ssh_disconnect(Arg<"connectionId", std::string> connection_id, SshManager& ssh);
Result<std::vector<SshActiveConnection>> ssh_list_connections(SshManager& ssh);
Result<SshActiveConnection> ssh_connection_status(Arg<"connectionId", std::string> connection_id, SshManager& ssh);

}  // namespace moriv
