#pragma once
// The commands that change the repository or read a diff.
#include <optional>
#include <string>
#include <vector>

#include "git/status.hpp"
#include "lib/app_error.hpp"

namespace moriv {

class SshManager;

// How a path from the status lists reaches git: from the top of the working tree (the status
// lists are relative to it, whatever folder the project is) and literally (no glob matching).
std::string status_pathspec(const std::string& file);

Result<void> git_stage(std::string path, std::vector<std::string> files, std::optional<std::string> connection_id,
                       SshManager& ssh);
// A staged rename is unstaged as a whole: its original path goes back into the index too.
Result<void> git_unstage(std::string path, std::vector<std::string> files, std::optional<std::string> connection_id,
                         SshManager& ssh);
Result<void> git_stage_all(std::string path, std::optional<std::string> connection_id, SshManager& ssh);
Result<void> git_unstage_all(std::string path, std::optional<std::string> connection_id, SshManager& ssh);
Result<CommitResult> git_commit(std::string path, std::string message, std::optional<std::string> connection_id,
                                SshManager& ssh);
Result<std::string> git_diff(std::string path, std::string file, bool staged, std::optional<std::string> connection_id,
                             SshManager& ssh);

}  // namespace moriv
