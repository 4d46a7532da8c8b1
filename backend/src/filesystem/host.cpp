#include "filesystem/host.hpp"

#include "filesystem/ssh_host.hpp"

namespace moriv {

std::shared_ptr<const ProjectHost> project_host(const std::optional<std::string>& connection_id, SshManager& ssh) {
    if (connection_id) return ssh_host(ssh, *connection_id);
    // The machine's host lives for the program; nothing is owned here.
    return std::shared_ptr<const ProjectHost>(std::shared_ptr<void>(), &local_host());
}

}  // namespace moriv
