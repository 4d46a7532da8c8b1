#pragma once
// One command on a connection, on an exec channel of its own: its standard output, its standard
// error and its exit status, each read to the end.
#include <chrono>
#include <string>

#include "lib/app_error.hpp"
#include "ssh/connection.hpp"

namespace moriv {

namespace ssh {
// The longest silence of a remote command: without a byte or its end for this long, it failed.
inline constexpr std::chrono::seconds kExecQuietLimit{10};
}  // namespace ssh

struct RemoteRun {
    std::string out;  // bytes as sent
    std::string err;
    int status = -1;  // -1 when the server reported none (a signal, say)
};

// Fails with Ssh "Open channel: {}", "Remote exec: {}" (a refused request: "refused") or
// "Remote exec timed out", besides the registry's own failures.
Result<RemoteRun> remote_exec(SshManager& ssh, const std::string& connection_id, const std::string& command,
                              std::chrono::milliseconds quiet_limit = ssh::kExecQuietLimit);

}  // namespace moriv
