#pragma once
// Whole-file writing for the editor's save.
#include <optional>
#include <string>

#include "lib/app_error.hpp"

namespace moriv {

class SshManager;

// Replaces the file's content atomically: a sibling temporary file, flushed, then renamed over
// the target with the target's mode. A symbolic link is written through to the file it names.
Result<void> write_local_file(const std::string& path, const std::string& content);

// Command.
Result<void> write_file(std::string path, std::string content, std::optional<std::string> connection_id,
                        SshManager& ssh);

}  // namespace moriv
