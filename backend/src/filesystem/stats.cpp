/*
 * Walks a project folder through its host and turns what it finds into the statistics shown for
 * it. walk_project gathers raw totals in one pass, and its callback decides for each entry whether
 * it counts and whether to go below it. get_project_stats then ranks the extensions and removes
 * repeated stack names, so the raw totals may hold duplicates and have no order.
 */
#include "filesystem/stats.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/utf8.hpp"

namespace moriv {
namespace {

// Matches whole names, case-sensitively. Several files share one stack, so a project with both
// Python markers yields "Python" twice.
const char* stack_of_marker(std::string_view name) {
    static constexpr std::pair<std::string_view, const char*> markers[] = {
        {"Cargo.toml", "Rust"},         {"package.json", "Node.js"},    {"tsconfig.json", "TypeScript"},
        {"pyproject.toml", "Python"},   {"requirements.txt", "Python"}, {"vite.config.ts", "Vite"},
        {"vite.config.js", "Vite"},     {"next.config.js", "Next.js"},  {"next.config.ts", "Next.js"},
        {"next.config.mjs", "Next.js"}, {"tauri.conf.json", "Tauri"},   {"go.mod", "Go"}};
    for (const auto& [file, stack] : markers)
        if (file == name) return stack;
    return nullptr;
}

}  // namespace

const std::unordered_set<std::string>& project_ignored_folders() {
    static const std::unordered_set<std::string> names = {"node_modules", "target", ".git",  "__pycache__",
                                                          ".next",        "dist",   "build", ".turbo",
                                                          ".cache",       "vendor", "venv",  ".venv"};
    return names;
}

Result<WalkTotals> walk_project(const ProjectHost& host, const std::string& dir) {
    const auto& ignored = project_ignored_folders();
    WalkTotals totals;
    platform::TreeWalk how;
    how.max_depth = 10;
    how.skip_hidden = true;
    auto walked = host.walk(dir, how, [&](const platform::TreeEntry& e) {
        using platform::EntryType;
        // The returned value tells the walk whether to go down, so true is given only for a folder
        // that was counted.
        if (e.type == EntryType::Link) return false;
        if (e.type == EntryType::Dir) {
            if (ignored.contains(platform::decode_utf8_lossy(e.name))) return false;
            ++totals.dirs;
            return true;
        }
        ++totals.files;
        totals.size += e.size;
        // Only markers directly in the project folder count; a package.json of a nested package
        // adds nothing to the stack.
        if (e.depth == 0) {
            if (const char* stack = stack_of_marker(e.name)) totals.stack.emplace_back(stack);
        }
        // The extension follows the last dot: "a.tar.gz" counts as "gz". A name with no dot, or
        // only a leading one, has none, though its file is already counted above.
        auto dot = e.name.rfind('.');
        if (dot == std::string_view::npos || dot == 0) return false;
        std::string_view ext = e.name.substr(dot + 1);
        if (!platform::is_valid_utf8(ext)) return false;
        // Lower-casing makes "JPG" and "jpg" share one count.
        ++totals.extensions[platform::unicode_lower(ext)];
        return false;
    });
    if (!walked) return std::unexpected(walked.error());
    return totals;
}

Result<ProjectStats> get_project_stats(PathArg path, ConnectionIdArg connection_id, SshManager& ssh) {
    auto walked = walk_project(*project_host(*connection_id, ssh), *path);
    if (!walked) return std::unexpected(walked.error());
    auto& totals = *walked;
    ProjectStats stats;
    stats.total_files = totals.files;
    stats.total_dirs = totals.dirs;
    stats.total_size_bytes = totals.size;

    std::vector<ExtensionCount> exts;
    for (auto& [ext, count] : totals.extensions) exts.push_back({ext, count});
    std::stable_sort(exts.begin(), exts.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    // Cut only after sorting, so the ten kept are the most frequent.
    if (exts.size() > 10) exts.resize(10);
    stats.extensions = std::move(exts);

    // std::unique drops only neighbouring repeats, so the sort must come first: Vite, Rust, Vite
    // becomes Rust, Vite.
    std::sort(totals.stack.begin(), totals.stack.end());
    totals.stack.erase(std::unique(totals.stack.begin(), totals.stack.end()), totals.stack.end());
    stats.stack = std::move(totals.stack);
    return stats;
}

}  // namespace moriv
