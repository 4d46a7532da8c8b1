#pragma once
// One command on a connection, on an exec channel of its own: its standard output, its standard
// error and its exit status, each read to the end.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"
#include "ssh/connection.hpp"

namespace moriv {

namespace ssh {
// The longest silence of a remote command: without a byte or its end for this long, it failed.
inline constexpr std::chrono::seconds kExecQuietLimit{10};
// The most output of a remote command kept, both streams together: a server may answer without
// end, and every byte held here is held again as text and JSON on its way to the page. 16 MiB is
// the same bound local git output has.
inline constexpr std::size_t kExecOutputLimit = std::size_t{16} << 20;
inline constexpr std::string_view kExecOutputTooLarge = "Remote exec: output too large (>16MB)";
}  // namespace ssh

struct RemoteRun {
    std::string out;  // bytes as sent
    std::string err;
    int status = -1;  // -1 when the server reported none (a signal, say)
};

// Fails with Ssh "Open channel: {}", "Remote exec: {}" (a refused request: "refused"),
// "Remote exec timed out" or kExecOutputTooLarge (the channel is closed at once), besides the
// registry's own failures.
Result<RemoteRun> remote_exec(SshManager& ssh, const std::string& connection_id, const std::string& command,
                              std::chrono::milliseconds quiet_limit = ssh::kExecQuietLimit);

}  // namespace moriv
