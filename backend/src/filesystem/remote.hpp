#pragma once
// The SFTP side of the file commands: each call opens its own SFTP session on the connection. A
// write goes to a new file beside the target that is then renamed over it, so a failed upload
// never leaves the target cut short.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/read.hpp"
#include "lib/app_error.hpp"

namespace moriv {

class SshManager;

Result<std::vector<FileEntry>> read_remote_dir(SshManager& ssh, const std::string& connection_id,
                                               const std::string& path);
Result<std::string> read_remote_file(SshManager& ssh, const std::string& connection_id, const std::string& path);
Result<void> write_remote_file(SshManager& ssh, const std::string& connection_id, const std::string& path,
                               const std::string& content);

// A remote entry's path: "{}{}" after a trailing "/", else "{}/{}" (so "" gives "/name").
std::string remote_entry_path(const std::string& dir, const std::string& name);
// Only the directory file type (0x4000 under mask 0xF000) counts; absent permissions do not.
bool remote_is_dir(std::optional<std::uint32_t> permissions);

}  // namespace moriv
