#pragma once
// A project on a machine reached over an SSH connection. Files go over SFTP, on the one channel
// the connection keeps for them; a write goes to a new file beside the target that is then renamed over it, so a failed
// upload never leaves the target cut short. Git runs as one command line on an exec channel:
// `sh -c` with the line `cd -- <dir> && git <args>` quoted whole, so neither a folder that
// begins with "-" nor a login shell that is not POSIX (fish, zsh) can change what runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem/host.hpp"

namespace moriv {

std::shared_ptr<const ProjectHost> ssh_host(SshManager& ssh, std::string connection_id);

// Only the directory file type (0x4000 under mask 0xF000) counts; absent permissions do not.
bool remote_is_dir(std::optional<std::uint32_t> permissions);

// One POSIX shell word whose value is the text: 'it'\''s'.
std::string shell_quote(std::string_view text);
std::vector<std::string> quote_all(const std::vector<std::string>& names);

// One word whose value is the text in sh, bash, zsh and fish alike, for the account's login shell,
// which parses the command line before `sh` does. Fish reads \' and \\ inside single quotes as
// escapes, so quotes and backslashes stand outside them, each in double quotes: 'a'"'"'b'"\\"'c'.
std::string login_shell_word(std::string_view text);

// The command line that runs `git_args` (already quoted where needed) inside `dir`, with the
// variables of `env` (names of our own, values quoted here) set for git alone.
std::string remote_git_command_line(const std::string& dir, const std::string& git_args, const GitEnv& env = {});

}  // namespace moriv
