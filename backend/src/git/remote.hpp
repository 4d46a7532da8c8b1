#pragma once
// Remote git: one command line run over an SSH connection, `sh -c` with the line
// `cd -- <dir> && git <args>` quoted whole, so neither a folder that begins with "-" nor a login
// shell that is not POSIX (fish, zsh) can change what runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem/text.hpp"
#include "lib/app_error.hpp"

namespace moriv {

class SshManager;

// One POSIX shell word whose value is the text: 'it'\''s'.
std::string shell_quote(std::string_view text);
std::vector<std::string> quote_all(const std::vector<std::string>& names);

// One word whose value is the text in sh, bash, zsh and fish alike, for the account's login shell,
// which parses the command line before `sh` does. Fish reads \' and \\ inside single quotes as
// escapes, so quotes and backslashes stand outside them, each in double quotes: 'a'"'"'b'"\\"'c'.
std::string login_shell_word(std::string_view text);

// The command line that runs `git_args` (already quoted where needed) inside `dir`.
std::string remote_git_command_line(const std::string& dir, const std::string& git_args);

// Git's standard output, decoded (invalid bytes become U+FFFD) and trimmed. A non-zero exit fails
// with "git error: {stderr}" as the local form does; silence beyond the exec limit is an error.
Result<std::string> exec_remote_git(SshManager& ssh, const std::string& connection_id, const std::string& dir,
                                    const std::string& git_args, Trim trim = Trim::Both);
std::optional<std::string> try_exec_remote_git(SshManager& ssh, const std::string& connection_id,
                                               const std::string& dir, const std::string& git_args,
                                               Trim trim = Trim::Both);

}  // namespace moriv
