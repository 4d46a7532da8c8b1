#pragma once
// The project statistics of a folder: files, folders, size, extensions and the stack its
// marker files name.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filesystem/host.hpp"
#include "lib/app_error.hpp"
#include "lib/json.hpp"
#include "lib/record.hpp"

namespace moriv {

struct ExtensionCount {
    std::string ext;
    std::uint32_t count = 0;
};

struct ProjectStats {
    std::uint32_t total_files = 0;
    std::uint32_t total_dirs = 0;
    std::uint64_t total_size_bytes = 0;
    std::vector<ExtensionCount> extensions;  // at most ten, most frequent first
    std::vector<std::string> stack;          // sorted, unique
};

// Both listed in byte order of the keys, as the page has always received them.
MORIV_RECORD(ExtensionCount, (count, ext))
MORIV_RECORD(ProjectStats, (extensions, stack, total_dirs, total_files, total_size_bytes), .keys = Keys::Camel)

struct WalkTotals {
    std::unordered_map<std::string, std::uint32_t> extensions;
    std::uint32_t files = 0;
    std::uint32_t dirs = 0;
    std::uint64_t size = 0;
    std::vector<std::string> stack;
};

// Folders that hold generated or fetched files, passed over by every project-wide walk.
const std::unordered_set<std::string>& project_ignored_folders();

// Counts what lies below `dir` down to depth 10: hidden entries, links and the ignored folders
// are passed over.
Result<WalkTotals> walk_project(const ProjectHost& host, const std::string& dir);

// Command.
Result<ProjectStats> get_project_stats(PathArg path, ConnectionIdArg connection_id, SshManager& ssh);

}  // namespace moriv
