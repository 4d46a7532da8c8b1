#pragma once
// Connecting: `ssh_connect` opens, checks, authenticates and registers a session;
// `ssh_test_connection` does the same up to the authentication and then drops it.
//
// Host keys are never trusted silently. A key that known_hosts does not know stops the command
// before anything is sent for authentication, with the text of unknown_host_key_text(). After the
// user has compared the fingerprint, the page calls again with `hostKeyFingerprint` set to it: a
// key equal to that fingerprint is accepted and added to known_hosts (hashed). A changed or
// revoked key is refused; a known_hosts file that cannot be read is an error.
//
// When a registered session ends, by the server, the network or a disconnect, "ssh-connection-closed"
// is emitted with its `connectionId`; the page then asks for the connection's status (a new
// connect may have replaced it under the same id meanwhile).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "ssh/config.hpp"
#include "ssh/connection.hpp"

namespace moriv {

namespace ssh {
inline constexpr std::chrono::seconds kConnectLimit{15};
inline constexpr std::chrono::seconds kTestLimit{10};
inline constexpr std::chrono::seconds kProbeLimit{5};
inline constexpr std::size_t kProbeBytes = 256;

// "Unknown host key: host {}, port {}, fingerprint SHA256:..." (shown as "SSH error: ...").
std::string unknown_host_key_text(const std::string& host, std::uint16_t port, const std::string& fingerprint);
}  // namespace ssh

namespace events {
// A connection's session ended; its status says how.
struct SshConnectionClosed {
    std::string connection_id;
};
MORIV_RECORD(SshConnectionClosed, (connection_id), .keys = Keys::Camel)
MORIV_EVENT(SshConnectionClosed, "ssh-connection-closed")
}  // namespace events

Result<SshActiveConnection> ssh_connect(AppHandle app, Arg<"config", SshConnectionConfig> config,
                                        Arg<"password", std::optional<std::string>> password,
                                        Arg<"hostKeyFingerprint", std::optional<std::string>> host_key_fingerprint,
                                        SshManager& ssh, DbState& db);

Result<bool> ssh_test_connection(Arg<"config", SshConnectionConfig> config,
                                 Arg<"password", std::optional<std::string>> password,
                                 Arg<"hostKeyFingerprint", std::optional<std::string>> host_key_fingerprint);

}  // namespace moriv
