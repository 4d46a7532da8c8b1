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
    // The last change of the content: seconds since 1970 and the nanoseconds within that second.
    std::int64_t modified_sec = 0;
    std::uint32_t modified_nsec = 0;
};

// Fails with the errno of the look (ENOENT for a missing path or a dangling link).
std::expected<FileInfo, int> file_info(const std::string& path);

// True for the errno of a look at a path with nothing there: missing, a dangling link, or a
// regular file where a folder on the way was.
bool names_nothing(int err);

// True when the path names a folder, or a link to one.
bool is_directory(const std::string& path);

}  // namespace moriv::platform
