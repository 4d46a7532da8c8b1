/*
 * Condenses one stat call into a FileInfo; links are followed, so a dangling one gives ENOENT.
 */
#include "platform/file_info.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace moriv::platform {

std::expected<FileInfo, int> file_info(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    FileInfo info;
    // Pipes, sockets and devices match neither branch and keep the type FileInfo starts with.
    if (S_ISDIR(st.st_mode)) info.type = EntryType::Dir;
    else if (S_ISREG(st.st_mode)) info.type = EntryType::File;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info.modified_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    info.modified_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    return info;
}

// ENOTDIR counts too: if a is a regular file, nothing can exist at a/b.
bool names_nothing(int err) { return err == ENOENT || err == ENOTDIR; }

bool is_directory(const std::string& path) {
    auto info = file_info(path);
    return info && info->type == EntryType::Dir;
}

}  // namespace moriv::platform
