#include "filesystem/read.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "filesystem/remote.hpp"
#include "filesystem/text.hpp"
#include "platform/directory.hpp"
#include "platform/file_read.hpp"

namespace moriv {
namespace {

// Joins by the platform's rule: no separator is added after a trailing "/".
std::string join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

bool is_listed_name(std::string_view name) {
    if (!name.empty() && name.front() == '.') return false;
    return std::find(std::begin(UNLISTED_NAMES), std::end(UNLISTED_NAMES), name) == std::end(UNLISTED_NAMES);
}

bool dir_entry_order(bool a_dir, std::string_view a_name, bool b_dir, std::string_view b_name) {
    if (a_dir != b_dir) return a_dir;
    // string_view compares through char_traits<char>, which orders as unsigned char.
    return a_name < b_name;
}

Result<std::vector<FileEntry>> read_local_dir(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(AppError::not_found("Not a directory: " + path));

    auto raw = platform::list_dir(path);
    if (!raw) return std::unexpected(AppError::io_errno(raw.error()));
    std::stable_sort(raw->begin(), raw->end(), [](const platform::DirEntry& a, const platform::DirEntry& b) {
        return dir_entry_order(a.is_dir, a.name, b.is_dir, b.name);
    });

    std::vector<FileEntry> out;
    for (const auto& e : *raw) {
        std::string name = utf8_lossy(e.name);
        if (!is_listed_name(name)) continue;
        out.push_back({name, utf8_lossy(join(path, e.name)), e.is_dir});
    }
    return out;
}

Result<std::string> read_local_file(const std::string& path) {
    auto bytes = platform::read_regular_file(path, MAX_READ_BYTES);
    if (!bytes) {
        using Kind = platform::FileReadError::Kind;
        switch (bytes.error().kind) {
            case Kind::NotRegular: return std::unexpected(AppError::not_found("Not a file: " + path));
            case Kind::TooLarge: return std::unexpected(AppError::other("File too large (>1MB)"));
            case Kind::Os: break;
        }
        return std::unexpected(AppError::io_errno(bytes.error().os_errno));
    }
    if (!is_valid_utf8(*bytes)) return std::unexpected(AppError::io(std::string("stream did not contain valid UTF-8")));
    return std::move(*bytes);
}

Result<std::vector<FileEntry>> read_dir(std::string path, std::optional<std::string> connection_id, SshManager& ssh) {
    if (connection_id) return read_remote_dir(ssh, *connection_id, path);
    return read_local_dir(path);
}

Result<std::string> read_file(std::string path, std::optional<std::string> connection_id, SshManager& ssh) {
    if (connection_id) return read_remote_file(ssh, *connection_id, path);
    return read_local_file(path);
}

}  // namespace moriv
