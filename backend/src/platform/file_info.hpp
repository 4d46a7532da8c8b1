#pragma once
// What a path names, looked at through links as opening it would.
#include <cstdint>
#include <expected>
#include <string>

#include "platform/directory.hpp"

namespace moriv::platform {

struct FileInfo {
    EntryType type = EntryType::Other;  // never Link: the link's target is described
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // the permission bits
};

// Fails with the errno of the look (ENOENT for a missing path or a dangling link).
std::expected<FileInfo, int> file_info(const std::string& path);

// True when the path names a folder, or a link to one.
bool is_directory(const std::string& path);

}  // namespace moriv::platform
