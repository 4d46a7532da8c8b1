#pragma once
// Every file of a project at any depth, for finding one by name: the folders the statistics
// skip are skipped here too, and the list is bounded so a huge tree cannot flood the page.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/read.hpp"
#include "lib/app_error.hpp"

namespace moriv {

inline constexpr std::size_t MAX_PROJECT_FILES = 20'000;

// Files below `root` (depth first, listing order), at most `limit`; links are passed over. A
// remote project answers an empty list.
Result<std::vector<FileEntry>> find_project_files(const ProjectHost& host, const std::string& root,
                                                  std::size_t limit = MAX_PROJECT_FILES);

// Command.
Result<std::vector<FileEntry>> list_project_files(PathArg path, ConnectionIdArg connection_id, SshManager& ssh);

}  // namespace moriv
