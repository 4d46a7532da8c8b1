#include "filesystem/write.hpp"

#include "filesystem/remote.hpp"
#include "platform/file_write.hpp"

namespace moriv {

Result<void> write_local_file(const std::string& path, const std::string& content) {
    auto saved = platform::save_file(path, content);
    if (saved) return {};
    const auto& e = saved.error();
    switch (e.kind) {
        case platform::SaveError::Kind::ParentMissing:
            return std::unexpected(AppError::not_found("Parent directory does not exist: " + e.detail));
        case platform::SaveError::Kind::NotAFile: return std::unexpected(AppError::not_found("Not a file: " + path));
        case platform::SaveError::Kind::System: break;
    }
    return std::unexpected(AppError::io_errno(e.code.value()));
}

Result<void> write_file(std::string path, std::string content, std::optional<std::string> connection_id,
                        SshManager& ssh) {
    if (connection_id) return write_remote_file(ssh, *connection_id, path, content);
    return write_local_file(path, content);
}

}  // namespace moriv
