#include "git/info.hpp"

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>

#include <spdlog/spdlog.h>

#include "git/runner.hpp"
#include "lib/work_queue.hpp"
#include "platform/number_text.hpp"
#include "platform/utf8.hpp"
#include "ssh/state.hpp"

namespace moriv {
namespace {

std::optional<std::uint32_t> parse_u32(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    return platform::parse_number<std::uint32_t>(piece);
}

// A status path names a file of the work tree: relative, and never through "..". Git writes no
// other; a server that does is refused the entry.
bool leaves_repository(std::string_view path) {
    if (path.empty() || path.front() == '/') return true;
    for (std::size_t start = 0; start <= path.size();) {
        auto slash = path.find('/', start);
        auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") return true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

template <class Entry>
std::size_t drop_leaving(std::vector<Entry>& entries) {
    auto before = entries.size();
    std::erase_if(entries, [](const Entry& e) { return leaves_repository(e.file); });
    return before - entries.size();
}

// What the page shows of a summary, as it is fit to show: another machine's git (or what answers
// in its place) may write anything.
GitInfo checked(GitInfo info) {
    for (auto* text : {&info.branch, &info.commit_hash, &info.commit_message, &info.commit_time})
        *text = platform::printable_text(*text);
    auto dropped =
        drop_leaving(info.staged_files) + drop_leaving(info.unstaged_files) + drop_leaving(info.changed_files);
    if (dropped > 0) spdlog::warn("git status: {} paths outside the repository were left out", dropped);
    return info;
}

// The seven queries of the summary, in order.
GitInfo summarise(const GitReader& git) {
    GitInfo info;
    auto inside = git.output({"rev-parse", "--is-inside-work-tree"});
    if (!inside || *inside != "true") return info;
    info.is_git = true;
    info.branch = git.output({"branch", "--show-current"}).value_or("");
    info.commit_hash = git.output({"rev-parse", "--short", "HEAD"}).value_or("");
    info.commit_message = git.output({"log", "-1", "--no-show-signature", "--pretty=%s"}).value_or("");
    info.commit_time = git.output({"log", "-1", "--no-show-signature", "--pretty=%cr"}).value_or("");
    auto status = parse_porcelain_status(git.output_bytes({"status", "--porcelain", "-z"}).value_or(""));
    info.staged_files = std::move(status.staged);
    info.unstaged_files = std::move(status.unstaged);
    info.changed_files = std::move(status.changed);
    auto counts = git.output({"rev-list", "--left-right", "--count", "HEAD...@{upstream}"}).value_or("");
    std::tie(info.ahead, info.behind) = parse_ahead_behind(counts);
    return info;
}

// The head commit's short hash, subject and relative time, NUL-separated; a log line reads no
// work-tree file, so no filter can run, and showing no signature starts no verifier.
const std::vector<std::string> kHeadLine = {"log", "-1", "--no-show-signature", "--format=%h%x00%s%x00%cr"};

using HeadAnswer = Result<std::optional<std::string>>;

// The head line runs beside the status on a queue of its own, as wide as the blocking queue, so a
// summary costs the time of one git run.
WorkQueue& head_queue() {
    static WorkQueue queue("moriv-git-head", 6);
    return queue;
}

// The head line, started on its queue. Only the queued task holds the promise: a task the queue
// drops (at quit) breaks it, and the line then runs here instead.
class HeadLine {
public:
    HeadLine(const ProjectHost& host, const std::string& path) : host_(host), path_(path) {
        auto task = std::make_shared<std::packaged_task<HeadAnswer()>>([this] { return run(); });
        answer_ = task->get_future();
        head_queue().post([task] { (*task)(); });
    }
    HeadLine(const HeadLine&) = delete;
    HeadLine& operator=(const HeadLine&) = delete;
    // The task reads the host and path: it must be over before they go.
    ~HeadLine() {
        if (answer_.valid()) answer_.wait();
    }

    HeadAnswer get() {
        try {
            return answer_.get();
        } catch (const std::future_error&) {
            return run();
        }
    }

private:
    HeadAnswer run() const { return git_answer_bytes(host_, path_, git_query(kHeadLine)); }

    const ProjectHost& host_;
    const std::string& path_;
    std::future<HeadAnswer> answer_;
};

// The same summary from two git runs, one status with its branch headers and beside it one log
// line for the head commit (and a third before the status, reading the filter settings, where the
// repository's configuration may define some). The seven queries run again only when the status
// cannot be had, so every answer stays what they would give.
Result<GitInfo> summarise_answers(const ProjectHost& host, const std::string& path) {
    HeadLine head(host, path);
    GitReader git(host, path);
    auto answer = git.answer_bytes({"status", "--porcelain=v2", "--branch", "--ahead-behind", "-z"});
    auto head_answer = head.get();
    // Output past the bound is an error, not an empty status that would read as "no changes".
    if (!answer) return std::unexpected(answer.error());
    if (!head_answer) return std::unexpected(head_answer.error());
    auto& z = *answer;
    auto& line = *head_answer;
    if (!z) return summarise(git);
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
            return platform::is_valid_utf8(f) ? std::string(platform::trim_unicode_whitespace(f)) : std::string();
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

}  // namespace

Result<GitInfo> summarise_repository(const ProjectHost& host, const std::string& path) {
    auto info = summarise_answers(host, path);
    if (!info) return info;
    return checked(std::move(*info));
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

Result<GitInfo> get_git_info(PathArg path, ConnectionIdArg connection_id, SshManager& ssh) {
    return summarise_repository(*project_host(*connection_id, ssh), *path);
}

}  // namespace moriv
