#pragma once
// The repository summary and the project statistics of a folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "git/status.hpp"
#include "lib/app_error.hpp"
#include "lib/json.hpp"

namespace moriv {

class SshManager;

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

void to_json(Json& j, const ExtensionCount& e);
void to_json(Json& j, const ProjectStats& s);

// "ahead<TAB>behind" of rev-list --left-right --count; a piece that is not a u32 counts 0.
std::pair<std::uint32_t, std::uint32_t> parse_ahead_behind(std::string_view counts);

struct WalkTotals {
    std::unordered_map<std::string, std::uint32_t> extensions;
    std::uint32_t files = 0;
    std::uint32_t dirs = 0;
    std::uint64_t size = 0;
    std::vector<std::string> stack;
};

// Counts what lies below `dir` down to depth 10: hidden entries, links and the ignored folders
// are passed over.
void walk_project(const std::string& dir, const std::unordered_set<std::string>& ignored, WalkTotals& totals,
                  int depth);

// Commands.
Result<GitInfo> get_git_info(std::string path, std::optional<std::string> connection_id, SshManager& ssh);
Result<ProjectStats> get_project_stats(std::string path, std::optional<std::string> connection_id, SshManager& ssh);

}  // namespace moriv
