#include "filesystem/remote.hpp"

#include "ssh/state.hpp"

namespace moriv {
namespace {

// What opening an SFTP session answers before any network step.
AppError unavailable(SshManager& ssh, const std::string& connection_id) {
    if (!ssh.contains(connection_id)) return AppError::connection_not_found(connection_id);
    return AppError::ssh("Connection is not active");
}

}  // namespace

Result<std::vector<FileEntry>> read_remote_dir(SshManager& ssh, const std::string& connection_id,
                                               const std::string&) {
    return std::unexpected(unavailable(ssh, connection_id));
}

Result<std::string> read_remote_file(SshManager& ssh, const std::string& connection_id, const std::string&) {
    return std::unexpected(unavailable(ssh, connection_id));
}

Result<void> write_remote_file(SshManager& ssh, const std::string& connection_id, const std::string&,
                               const std::string&) {
    return std::unexpected(unavailable(ssh, connection_id));
}

std::string remote_entry_path(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool remote_is_dir(std::optional<std::uint32_t> permissions) {
    return permissions && (*permissions & 0xF000u) == 0x4000u;
}

}  // namespace moriv
