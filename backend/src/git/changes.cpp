#include "git/changes.hpp"

#include <algorithm>

#include "filesystem/text.hpp"
#include "git/remote.hpp"
#include "git/runner.hpp"
#include "ssh/state.hpp"

namespace moriv {
namespace {

std::string join_quoted(const std::vector<std::string>& files) {
    std::string out;
    for (const auto& q : quote_all(files)) {
        if (!out.empty()) out += ' ';
        out += q;
    }
    return out;
}

Result<void> drop_output(Result<std::string> r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

std::vector<std::string> with_paths(std::vector<std::string> args, const std::vector<std::string>& files) {
    args.push_back("--");
    for (const auto& f : files) args.push_back(status_pathspec(f));
    return args;
}

}  // namespace

std::string status_pathspec(const std::string& file) { return ":(top,literal)" + file; }

Result<void> git_stage(std::string path, std::vector<std::string> files, std::optional<std::string> connection_id,
                       SshManager& ssh) {
    if (files.empty()) return {};
    if (connection_id) return drop_output(exec_remote_git(ssh, *connection_id, path, "add -- " + join_quoted(files)));
    return drop_output(run_git(path, git_change(with_paths({"add"}, files))));
}

Result<void> git_unstage(std::string path, std::vector<std::string> files, std::optional<std::string> connection_id,
                         SshManager& ssh) {
    if (files.empty()) return {};
    if (connection_id)
        return drop_output(exec_remote_git(ssh, *connection_id, path, "reset HEAD -- " + join_quoted(files)));
    // The status lists name a rename by its new path; its old path must leave the index as well.
    std::vector<std::string> all = files;
    if (auto z = GitReader(path).output_bytes({"status", "--porcelain", "-z"})) {
        for (const auto& [renamed, origin] : parse_porcelain_status(*z).origins) {
            if (std::find(files.begin(), files.end(), renamed) != files.end() &&
                std::find(all.begin(), all.end(), origin) == all.end())
                all.push_back(origin);
        }
    }
    return drop_output(run_git(path, git_change(with_paths({"reset", "HEAD"}, all))));
}

Result<void> git_stage_all(std::string path, std::optional<std::string> connection_id, SshManager& ssh) {
    if (connection_id) return drop_output(exec_remote_git(ssh, *connection_id, path, "add -A"));
    return drop_output(run_git(path, git_change({"add", "-A"})));
}

Result<void> git_unstage_all(std::string path, std::optional<std::string> connection_id, SshManager& ssh) {
    if (connection_id) return drop_output(exec_remote_git(ssh, *connection_id, path, "reset HEAD"));
    return drop_output(run_git(path, git_change({"reset", "HEAD"})));
}

Result<CommitResult> git_commit(std::string path, std::string message, std::optional<std::string> connection_id,
                                SshManager& ssh) {
    if (trim_white_space(message).empty()) return std::unexpected(AppError::other("Commit message cannot be empty"));
    if (connection_id) {
        // The message stands as one shell word: every ' written as '\''.
        auto done = exec_remote_git(ssh, *connection_id, path, "commit -m " + shell_quote(message));
        if (!done) return std::unexpected(done.error());
        auto hash = try_exec_remote_git(ssh, *connection_id, path, "rev-parse --short HEAD");
        return CommitResult{hash.value_or(""), message};
    }
    if (auto done = run_git(path, git_change({"commit", "-m", message})); !done) return std::unexpected(done.error());
    auto hash = git_output(path, git_query({"rev-parse", "--short", "HEAD"}));
    return CommitResult{hash.value_or(""), message};
}

Result<std::string> git_diff(std::string path, std::string file, bool staged, std::optional<std::string> connection_id,
                             SshManager& ssh) {
    if (connection_id) {
        std::string args = staged ? "diff --cached -- " : "diff -- ";
        return exec_remote_git(ssh, *connection_id, path, args + shell_quote(file));
    }
    // A diff only reads: no external diff, text-conversion or filter program of the repository's,
    // nor a diff of a submodule's files, which git would run inside it with that one's programs.
    std::vector<std::string> args = {"diff", "--no-ext-diff", "--no-textconv", "--submodule=short"};
    if (staged) args.push_back("--cached");
    return GitReader(path).run(with_paths(std::move(args), {file}));
}

}  // namespace moriv
