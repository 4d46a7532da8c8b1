#pragma once
// Directory listing and whole-file reading for the explorer and the editor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem/host.hpp"
#include "lib/app_error.hpp"
#include "lib/json.hpp"
#include "lib/record.hpp"

namespace moriv {

struct FileEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
};

// Listed in byte order of the keys, as the page has always received them.
MORIV_RECORD(FileEntry, (is_dir, name, path), .keys = Keys::Camel)

// What the editor compares to tell whether a file changed since it read it.
struct FileStat {
    bool exists = false;  // a regular file is there (through links)
    std::uint64_t size = 0;
    std::int64_t modified_sec = 0;
    std::uint32_t modified_nsec = 0;  // 0 where the host tells whole seconds only (SFTP)
};

MORIV_RECORD(FileStat, (exists, modified_nsec, modified_sec, size), .keys = Keys::Camel)

inline constexpr std::uint64_t MAX_READ_BYTES = 1'048'576;

// Never listed: dot-names and these tool folders (exact, case-sensitive).
inline constexpr std::string_view UNLISTED_NAMES[] = {"node_modules", "target", "__pycache__", ".git"};

bool is_listed_name(std::string_view name);

// Directories first, then names as unsigned bytes (no case folding, no natural order).
bool dir_entry_order(bool a_dir, std::string_view a_name, bool b_dir, std::string_view b_name);

// An entry's path: "{}{}" after a trailing "/", else "{}/{}" (so "" gives "/name").
std::string entry_path(const std::string& dir, const std::string& name);

// A folder's listed entries in the order above, names and paths decoded (invalid bytes become U+FFFD).
Result<std::vector<FileEntry>> list_folder(const ProjectHost& host, const std::string& path);

Result<std::vector<FileEntry>> read_local_dir(const std::string& path);
Result<std::string> read_local_file(const std::string& path);

// Commands.
Result<std::vector<FileEntry>> read_dir(PathArg path, ConnectionIdArg connection_id, SshManager& ssh);
Result<std::string> read_file(PathArg path, ConnectionIdArg connection_id, SshManager& ssh);
// Nothing there, or something other than a regular file, is `exists` false; a failure to look
// (a lost connection, a folder that may not be searched) is an error.
Result<FileStat> stat_file(PathArg path, ConnectionIdArg connection_id, SshManager& ssh);

}  // namespace moriv
