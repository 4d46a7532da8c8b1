#pragma once
// Local port forwarding: a listener on 127.0.0.1 whose clients are each carried through a
// "direct-tcpip" channel of the connection, looked up afresh for every client.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/arg.hpp"
#include "lib/json.hpp"
#include "lib/record.hpp"
#include "ssh/state.hpp"

namespace moriv {

namespace ssh {
inline constexpr std::string_view kForwardTarget = "app_lib::ssh::port_forward";
}

struct ActiveForward {
    std::string id;
    std::uint16_t local_port = 0;
    std::string remote_host;
    std::uint16_t remote_port = 0;
};
MORIV_RECORD(ActiveForward, (id, local_port, remote_host, remote_port), .keys = Keys::Camel)

Result<std::string> ssh_start_forward(Arg<"connectionId", std::string> connection_id,
                                      Arg<"localPort", std::uint16_t> local_port,
                                      Arg<"remoteHost", std::optional<std::string>> remote_host,
                                      Arg<"remotePort", std::uint16_t> remote_port, SshManager& ssh,
                                      PortForwardState& forwards);
Result<void> ssh_stop_forward(Arg<"forwardId", std::string> forward_id, PortForwardState& forwards);
Result<std::vector<ActiveForward>> ssh_list_forwards(PortForwardState& forwards);

// Stops every forward of the connection; a disconnect calls it.
void stop_forwards_of(const std::string& connection_id, PortForwardState& forwards);

}  // namespace moriv
