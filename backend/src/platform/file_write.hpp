#pragma once
// Writing files: the editor's whole-file save, and the private folder and file of the app's data.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace moriv::platform {

struct SaveError {
    enum class Kind {
        ParentMissing,  // `detail` holds the parent as named in the path
        NotAFile,       // the path names something other than a regular file or folder
        OutsideFolder,  // its links lead out of the folder it must stay in; `detail` is the real file
        SharedFile,     // it has other hard links and cannot be saved as a file of its own
        System,         // `code` holds the error of the step that failed
    };
    Kind kind;
    std::error_code code;
    std::string detail;
};

// Saves `content` as the whole file at `path`, through symbolic links, the way careful editors do.
// Normally a temporary file in the same folder takes the content and the owner, group, mode and
// extended attributes (ACLs included), is flushed and renamed over the file, so a failure such as
// a full disk leaves the old content whole. Where a replacement would change what the user has,
// the file is written in place instead (written, truncated, flushed): a file with other hard links,
// one whose owner, group, mode or attributes the replacement cannot take, or one in a folder where
// no file can be created. A file the user may not write is refused with the error a write gives.
//
// With `within`, the file must really lie in that folder: a path whose links lead out of it is
// refused before anything is written, and a file with other hard links, whose other names may be
// anywhere, is replaced by a file of its own (they keep the old content) rather than written in
// place; where that cannot be done it is refused too.
//
// A file that did not exist is created with `new_file_mode`, less the umask.
std::expected<void, SaveError> save_file(const std::string& path, std::string_view content,
                                         const std::string* within = nullptr, unsigned new_file_mode = 0666);

// Creates the folder and any missing parents, each new one mode 0700; existing ones stay as they
// are and may be links. Something else on the way gives "Not a directory", in its place "File exists".
std::error_code create_private_folders(const std::filesystem::path& dir);

// Makes sure the file exists, following a symbolic link (a missing target is created), created
// with mode 0600 and, when it exists already, left readable and writable by its owner alone.
std::error_code ensure_private_file(const std::filesystem::path& file);

// Takes the group and other permissions away from an existing regular file (through a link);
// a missing file is no error.
void keep_to_owner(const std::filesystem::path& file);

}  // namespace moriv::platform
