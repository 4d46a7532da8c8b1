#pragma once
// Whole-file reads with a size limit, safe against paths that are not regular files.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace moriv::platform {

struct FileReadError {
    enum class Kind {
        NotRegular,  // missing, or not a regular file (a folder, a FIFO, a device…); `os_errno` is
                     // ENOENT (or what else the lookup failed with) or EISDIR when it says more
        TooLarge,    // over the limit, by its size or by what was read
        Os,          // any other failure; `os_errno` says which
    };
    Kind kind;
    int os_errno = 0;
};

struct ReadOptions {
    // For secrets such as private keys: no copy of the bytes is left in memory the read frees
    // (its buffers are zeroed before they go, on failure too). The caller wipes the result.
    bool wipe = false;
};

// The bytes of the regular file at `path` (links followed), at most `limit` of them. The file is
// opened non-blocking and checked again once open, so a path swapped for a FIFO in between
// cannot hold the caller; the limit also holds while reading, for files that grow meanwhile or
// report no size (as /proc files do).
std::expected<std::string, FileReadError> read_regular_file(const std::string& path, std::uint64_t limit,
                                                            ReadOptions options = {});

// At most the first `count` bytes of the regular file at `path` (links followed), from one read.
// Opened non-blocking and checked once open, so a FIFO or device under the name is refused.
std::expected<std::string, FileReadError> read_file_head(const std::string& path, std::size_t count);

// Zeroes the string's whole buffer (past its size too) and empties it.
void wipe(std::string& bytes);

}  // namespace moriv::platform
