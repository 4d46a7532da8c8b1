#pragma once
// The repository summary of a folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filesystem/host.hpp"
#include "git/status.hpp"
#include "lib/app_error.hpp"
#include "lib/json.hpp"

namespace moriv {

// "ahead<TAB>behind" of rev-list --left-right --count; a piece that is not a u32 counts 0.
std::pair<std::uint32_t, std::uint32_t> parse_ahead_behind(std::string_view counts);

// The summary of the folder on `host`. Branch and commit texts come out valid UTF-8 with control
// characters replaced; a status path that leaves the repository is left out.
Result<GitInfo> summarise_repository(const ProjectHost& host, const std::string& path);

// Commands.
Result<GitInfo> get_git_info(PathArg path, ConnectionIdArg connection_id, SshManager& ssh);

}  // namespace moriv
