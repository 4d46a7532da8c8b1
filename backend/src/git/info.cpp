#include "git/info.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <limits>
#include <memory>

#include "filesystem/text.hpp"
#include "git/remote.hpp"
#include "git/runner.hpp"
#include "ssh/state.hpp"

namespace moriv {
namespace {

const std::unordered_set<std::string>& stats_ignored() {
    static const std::unordered_set<std::string> names = {
        "node_modules", "target", ".git", "__pycache__", ".next", "dist", "build", ".turbo", ".cache", "vendor", "venv",
        ".venv"};
    return names;
}

const char* stack_of_marker(std::string_view name) {
    static constexpr std::pair<std::string_view, const char*> markers[] = {
        {"Cargo.toml", "Rust"},          {"package.json", "Node.js"},     {"tsconfig.json", "TypeScript"},
        {"pyproject.toml", "Python"},    {"requirements.txt", "Python"},  {"vite.config.ts", "Vite"},
        {"vite.config.js", "Vite"},      {"next.config.js", "Next.js"},   {"next.config.ts", "Next.js"},
        {"next.config.mjs", "Next.js"},  {"tauri.conf.json", "Tauri"},    {"go.mod", "Go"}};
    for (const auto& [file, stack] : markers)
        if (file == name) return stack;
    return nullptr;
}

std::optional<std::uint32_t> parse_u32(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The seven queries of the summary, in order; local and remote differ only in how they run.
struct SummaryQueries {
    std::function<std::optional<std::string>(const std::vector<std::string>&, Trim)> text;
    std::function<std::optional<std::string>(const std::vector<std::string>&)> status_z;
};

GitInfo summarise(const SummaryQueries& q) {
    GitInfo info;
    auto inside = q.text({"rev-parse", "--is-inside-work-tree"}, Trim::Both);
    if (!inside || *inside != "true") return info;
    info.is_git = true;
    info.branch = q.text({"branch", "--show-current"}, Trim::Both).value_or("");
    info.commit_hash = q.text({"rev-parse", "--short", "HEAD"}, Trim::Both).value_or("");
    info.commit_message = q.text({"log", "-1", "--no-show-signature", "--pretty=%s"}, Trim::Both).value_or("");
    info.commit_time = q.text({"log", "-1", "--no-show-signature", "--pretty=%cr"}, Trim::Both).value_or("");
    auto status = parse_porcelain_status(q.status_z({"status", "--porcelain", "-z"}).value_or(""));
    info.staged_files = std::move(status.staged);
    info.unstaged_files = std::move(status.unstaged);
    info.changed_files = std::move(status.changed);
    auto counts = q.text({"rev-list", "--left-right", "--count", "HEAD...@{upstream}"}, Trim::Both).value_or("");
    std::tie(info.ahead, info.behind) = parse_ahead_behind(counts);
    return info;
}

// The head commit's short hash, subject and relative time, NUL-separated; a log line reads no
// work-tree file, so no filter can run, and showing no signature starts no verifier.
const std::vector<std::string> kHeadLine = {"log", "-1", "--no-show-signature", "--format=%h%x00%s%x00%cr"};

// The same summary from two git runs, one status with its branch headers and beside it one log
// line for the head commit (and a third before the status, reading the filter settings, where the
// repository's configuration may define some). The seven queries run again only when the status
// cannot be had, so every answer stays what they would give.
GitInfo summarise_local(const std::string& path) {
    auto head = std::async([&path] { return git_output_bytes(path, git_query(kHeadLine)); });
    GitReader git(path);
    auto z = git.output_bytes({"status", "--porcelain=v2", "--branch", "--ahead-behind", "-z"});
    auto line = head.get();
    if (!z) {
        return summarise({[&](const std::vector<std::string>& args, Trim trim) { return git.output(args, trim); },
                          [&](const std::vector<std::string>& args) { return git.output_bytes(args); }});
    }
    auto status = parse_porcelain_v2(*z);
    GitInfo info;
    info.is_git = true;
    info.branch = status.branch.head;
    // A branch may be called "(detached)" too; only then is the name asked for on its own.
    if (info.branch == "(detached)") info.branch = git.output({"branch", "--show-current"}).value_or("");
    if (line && status.branch.oid != "(initial)") {
        std::string_view rest = *line;
        auto field = [&rest] {
            auto nul = rest.find('\0');
            std::string_view f = rest.substr(0, nul);
            rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
            // As its own query would have answered it: trimmed, and nothing for text that is not UTF-8.
            return is_valid_utf8(f) ? std::string(trim_white_space(f)) : std::string();
        };
        info.commit_hash = field();
        info.commit_message = field();
        info.commit_time = field();
    }
    info.staged_files = std::move(status.changes.staged);
    info.unstaged_files = std::move(status.changes.unstaged);
    info.changed_files = std::move(status.changes.changed);
    if (status.branch.ahead_behind) std::tie(info.ahead, info.behind) = *status.branch.ahead_behind;
    return info;
}

std::string join_words(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

}  // namespace

void to_json(Json& j, const ExtensionCount& e) {
    j = Json::object();
    j["count"] = e.count;
    j["ext"] = e.ext;
}

void to_json(Json& j, const ProjectStats& s) {
    j = Json::object();
    j["extensions"] = s.extensions;
    j["stack"] = s.stack;
    j["totalDirs"] = s.total_dirs;
    j["totalFiles"] = s.total_files;
    j["totalSizeBytes"] = s.total_size_bytes;
}

std::pair<std::uint32_t, std::uint32_t> parse_ahead_behind(std::string_view counts) {
    auto tab = counts.find('\t');
    std::string_view first = counts.substr(0, tab);
    std::uint32_t ahead = parse_u32(first).value_or(0);
    if (tab == std::string_view::npos) return {ahead, 0};
    std::string_view rest = counts.substr(tab + 1);
    std::string_view second = rest.substr(0, rest.find('\t'));
    return {ahead, parse_u32(second).value_or(0)};
}

void walk_project(const std::string& dir, const std::unordered_set<std::string>& ignored, WalkTotals& totals,
                  int depth) {
    if (depth > 10) return;
    std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
    if (!d) return;
    while (dirent* e = ::readdir(d.get())) {
        std::string raw(e->d_name);
        if (raw == "." || raw == "..") continue;
        std::string name = utf8_lossy(raw);
        if (name.front() == '.') continue;
        // Linux listings give the type but no size, so one lstat per entry (never followed).
        struct stat st{};
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) {
            if (ignored.contains(name)) continue;
            ++totals.dirs;
            walk_project(dir + "/" + raw, ignored, totals, depth + 1);
            continue;
        }
        ++totals.files;
        totals.size += static_cast<std::uint64_t>(st.st_size);
        if (depth == 0) {
            if (const char* stack = stack_of_marker(raw)) totals.stack.emplace_back(stack);
        }
        auto dot = raw.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        std::string_view ext = std::string_view(raw).substr(dot + 1);
        if (!is_valid_utf8(ext)) continue;
        ++totals.extensions[unicode_lower(ext)];
    }
}

Result<GitInfo> get_git_info(std::string path, std::optional<std::string> connection_id, SshManager& ssh) {
    if (connection_id) {
        // Remote failures fold into empty answers, as the local ones do.
        const std::string id = *connection_id;
        SummaryQueries remote{
            [&](const std::vector<std::string>& args, Trim trim) {
                return try_exec_remote_git(ssh, id, path, join_words(git_query(args)), trim);
            },
            [&](const std::vector<std::string>& args) {
                return try_exec_remote_git(ssh, id, path, join_words(git_query(args)), Trim::End);
            }};
        return summarise(remote);
    }
    return summarise_local(path);
}

Result<ProjectStats> get_project_stats(std::string path, std::optional<std::string> connection_id, SshManager&) {
    ProjectStats stats;
    if (connection_id) return stats;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(AppError::not_found("Not a directory: " + path));

    WalkTotals totals;
    walk_project(path, stats_ignored(), totals, 0);
    stats.total_files = totals.files;
    stats.total_dirs = totals.dirs;
    stats.total_size_bytes = totals.size;

    std::vector<ExtensionCount> exts;
    for (auto& [ext, count] : totals.extensions) exts.push_back({ext, count});
    std::stable_sort(exts.begin(), exts.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    if (exts.size() > 10) exts.resize(10);
    stats.extensions = std::move(exts);

    std::sort(totals.stack.begin(), totals.stack.end());
    totals.stack.erase(std::unique(totals.stack.begin(), totals.stack.end()), totals.stack.end());
    stats.stack = std::move(totals.stack);
    return stats;
}

}  // namespace moriv
