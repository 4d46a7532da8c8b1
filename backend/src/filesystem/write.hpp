#pragma once
// Whole-file writing for the editor's save.
#include <optional>
#include <string>

#include "lib/app_error.hpp"

namespace moriv {

class SshManager;

// Saves the whole file as platform::save_file does: an atomic replace keeping mode, owner and
// attributes, or a write in place where a replace would change what the user has. A symbolic link
// is written through; what is neither a file nor a folder is "Not a file", as for reading.
Result<void> write_local_file(const std::string& path, const std::string& content);

// Command.
Result<void> write_file(std::string path, std::string content, std::optional<std::string> connection_id,
                        SshManager& ssh);

}  // namespace moriv
