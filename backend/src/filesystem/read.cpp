/*
 * Lists folders, reads text files and answers file facts for the page. The commands pick a host
 * from the connection id and work through it, so local and remote projects share the same sorting,
 * filtering and path joining. For a local project, read_file comes back to read_local_file here by
 * way of the local host.
 */
#include "filesystem/read.hpp"

#include <algorithm>

#include "platform/file_read.hpp"
#include "platform/utf8.hpp"

namespace moriv {

bool is_listed_name(std::string_view name) {
    if (!name.empty() && name.front() == '.') return false;
    return std::find(std::begin(UNLISTED_NAMES), std::end(UNLISTED_NAMES), name) == std::end(UNLISTED_NAMES);
}

// Folders come before files, then names go by byte value: folder "src" precedes file "a.txt", and
// "Z" (0x5A) precedes "a" (0x61).
bool dir_entry_order(bool a_dir, std::string_view a_name, bool b_dir, std::string_view b_name) {
    if (a_dir != b_dir) return a_dir;
    // string_view compares through char_traits<char>, which orders as unsigned char.
    return a_name < b_name;
}

std::string entry_path(const std::string& dir, const std::string& name) {
    // Avoids a doubled slash: "/" and "etc" give "/etc", while "/home" and "x" give "/home/x". An
    // empty dir gives a path starting at the root.
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

Result<std::vector<FileEntry>> list_folder(const ProjectHost& host, const std::string& path) {
    auto raw = host.list(path);
    if (!raw) return std::unexpected(raw.error());
    // Sorted while the names are still raw bytes; decoding and filtering follow and keep this
    // order.
    std::stable_sort(raw->begin(), raw->end(), [](const platform::DirEntry& a, const platform::DirEntry& b) {
        return dir_entry_order(a.is_dir, a.name, b.is_dir, b.name);
    });

    std::vector<FileEntry> out;
    for (const auto& e : *raw) {
        std::string name = platform::decode_utf8_lossy(e.name);
        if (!is_listed_name(name)) continue;
        out.push_back({name, platform::decode_utf8_lossy(entry_path(path, e.name)), e.is_dir});
    }
    return out;
}

Result<std::vector<FileEntry>> read_local_dir(const std::string& path) { return list_folder(local_host(), path); }

Result<std::string> read_local_file(const std::string& path) {
    // Read as a secret is, into one buffer of the file's size: grown by doubling, a 1 MiB file cost
    // four times its own fresh pages, which was most of the read. The text needs no wiping.
    auto bytes = platform::read_regular_file(path, MAX_READ_BYTES, {.wipe = true});
    if (!bytes) {
        using Kind = platform::FileReadError::Kind;
        // The two refusals get messages of their own. An operating system failure leaves the
        // switch and is reported below from its error number.
        switch (bytes.error().kind) {
            case Kind::NotRegular: return std::unexpected(AppError::not_found("Not a file: " + path));
            case Kind::TooLarge: return std::unexpected(AppError::other("File too large (>1MB)"));
            case Kind::Os: break;
        }
        return std::unexpected(AppError::io_errno(bytes.error().os_errno));
    }
    // The whole file is refused if any part is not UTF-8, since a lossy decoding would change the
    // content if it were saved back.
    if (!platform::is_valid_utf8(*bytes))
        return std::unexpected(AppError::io(std::string("stream did not contain valid UTF-8")));
    return std::move(*bytes);
}

Result<std::vector<FileEntry>> read_dir(PathArg path, ConnectionIdArg connection_id, SshManager& ssh) {
    return list_folder(*project_host(*connection_id, ssh), *path);
}

Result<std::string> read_file(PathArg path, ConnectionIdArg connection_id, SshManager& ssh) {
    return project_host(*connection_id, ssh)->read(*path);
}

Result<FileStat> stat_file(PathArg path, ConnectionIdArg connection_id, SshManager& ssh) {
    auto info = project_host(*connection_id, ssh)->lookup(*path);
    if (!info) return std::unexpected(info.error());
    FileStat out;
    // A missing path, a folder or anything else that is not a regular file answers the default
    // FileStat with exists left unset; a failed lookup has already returned as an error.
    if (!*info || (*info)->type != platform::EntryType::File) return out;
    out.exists = true;
    out.size = (*info)->size;
    out.modified_sec = (*info)->modified_sec;
    out.modified_nsec = (*info)->modified_nsec;
    return out;
}

}  // namespace moriv
