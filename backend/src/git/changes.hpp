#pragma once
// The commands that change the repository or read a diff.
#include <optional>
#include <string>
#include <vector>

#include "filesystem/host.hpp"
#include "git/status.hpp"
#include "lib/app_error.hpp"

namespace moriv {

// How a path from the status lists reaches git: from the top of the working tree (the status
// lists are relative to it, whatever folder the project is) and literally (no glob matching).
std::string status_pathspec(const std::string& file);

using FilesArg = Arg<"files", std::vector<std::string>>;

// Commands.
Result<void> git_stage(PathArg path, FilesArg files, ConnectionIdArg connection_id, SshManager& ssh);
// A staged rename is unstaged as a whole: its original path goes back into the index too.
Result<void> git_unstage(PathArg path, FilesArg files, ConnectionIdArg connection_id, SshManager& ssh);
Result<void> git_stage_all(PathArg path, ConnectionIdArg connection_id, SshManager& ssh);
Result<void> git_unstage_all(PathArg path, ConnectionIdArg connection_id, SshManager& ssh);
Result<CommitResult> git_commit(PathArg path, Arg<"message", std::string> message, ConnectionIdArg connection_id,
                                SshManager& ssh);
Result<std::string> git_diff(PathArg path, Arg<"file", std::string> file, Arg<"staged", bool> staged,
                             ConnectionIdArg connection_id, SshManager& ssh);

}  // namespace moriv
