#pragma once
// Whole-file writing for the editor's save.
#include <optional>
#include <string>

#include "filesystem/host.hpp"
#include "lib/app_error.hpp"

namespace moriv {

class WatcherState;

// Saves the whole file as platform::save_file does: an atomic replace keeping mode, owner and
// attributes, or a write in place where a replace would change what the user has. A symbolic link
// is written through; what is neither a file nor a folder is "Not a file", as for reading.
//
// A file named inside `project` (the open project's folder) stays inside it: a link there, to a
// file or on the way, that leads out of the folder is refused and the file outside is left alone
// (a cloned repository can carry a link to, say, ~/.bashrc). A file there with other hard links
// is saved as a file of its own, since its other names may lie anywhere.
Result<void> write_local_file(const std::string& path, const std::string& content,
                              const std::optional<std::string>& project = std::nullopt);

// Command. Saves stay inside the open project, the folder being watched (none while none is);
// remote files are written as named.
Result<void> write_file(PathArg path, Arg<"content", std::string> content, ConnectionIdArg connection_id,
                        SshManager& ssh, WatcherState& watcher);

}  // namespace moriv
