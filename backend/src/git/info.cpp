#include "git/info.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <memory>

#include "git/remote.hpp"
#include "git/runner.hpp"
#include "ssh/state.hpp"

namespace moriv {
namespace {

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
    info.commit_message = q.text({"log", "-1", "--pretty=%s"}, Trim::Both).value_or("");
    info.commit_time = q.text({"log", "-1", "--pretty=%cr"}, Trim::Both).value_or("");
    auto status = parse_porcelain_status(q.status_z({"status", "--porcelain", "-z"}).value_or(""));
    info.staged_files = std::move(status.staged);
    info.unstaged_files = std::move(status.unstaged);
    info.changed_files = std::move(status.changed);
    auto counts = q.text({"rev-list", "--left-right", "--count", "HEAD...@{upstream}"}, Trim::Both).value_or("");
    std::tie(info.ahead, info.behind) = parse_ahead_behind(counts);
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

std::pair<std::uint32_t, std::uint32_t> parse_ahead_behind(std::string_view counts) {
    auto tab = counts.find('\t');
    std::string_view first = counts.substr(0, tab);
    std::uint32_t ahead = parse_u32(first).value_or(0);
    if (tab == std::string_view::npos) return {ahead, 0};
    std::string_view rest = counts.substr(tab + 1);
    std::string_view second = rest.substr(0, rest.find('\t'));
    return {ahead, parse_u32(second).value_or(0)};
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
    SummaryQueries local{
        [&](const std::vector<std::string>& args, Trim trim) { return git_output(path, git_query(args), trim); },
        [&](const std::vector<std::string>& args) { return git_output_bytes(path, git_query(args)); }};
    return summarise(local);
}

}  // namespace moriv
