/*
 * Stages, unstages, commits and diffs on the host that the connection id selects. The commands
 * that change the repository pass their arguments through git_change to run_git, which makes a
 * non-zero exit an error. The diff goes through GitReader instead, so that its filter overrides
 * apply. Where files are named, with_paths puts them last, as pathspecs counted from the top of
 * the work tree.
 */
#include "git/changes.hpp"

#include <algorithm>

#include "git/runner.hpp"
#include "platform/utf8.hpp"
#include "ssh/state.hpp"

namespace moriv {
namespace {

Result<void> drop_output(Result<std::string> r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

// The "--" ends the options, so a name cannot be read as one: {"add"} with a.txt gives add --
// :(top,literal)a.txt.
std::vector<std::string> with_paths(std::vector<std::string> args, const std::vector<std::string>& files) {
    args.push_back("--");
    for (const auto& f : files) args.push_back(status_pathspec(f));
    return args;
}

}  // namespace

std::string status_pathspec(const std::string& file) { return ":(top,literal)" + file; }

Result<void> git_stage(PathArg path, FilesArg files, ConnectionIdArg connection_id, SshManager& ssh) {
    if (files->empty()) return {};
    return drop_output(run_git(*project_host(*connection_id, ssh), *path, git_change(with_paths({"add"}, *files))));
}

Result<void> git_unstage(PathArg path, FilesArg files, ConnectionIdArg connection_id, SshManager& ssh) {
    // Without a path, "reset HEAD" would unstage everything, so an empty list must stop here.
    if (files->empty()) return {};
    auto host = project_host(*connection_id, ssh);
    // The status lists name a rename by its new path; its old path must leave the index as well.
    std::vector<std::string> all = *files;
    // With a.txt renamed to b.txt and only b.txt selected, the reset names both. An origin already
    // in the list is not added twice. If the status fails, the reset still runs on the selected
    // files alone.
    if (auto z = GitReader(*host, *path).output_bytes({"status", "--porcelain", "-z"})) {
        for (const auto& [renamed, origin] : parse_porcelain_status(*z).origins) {
            if (std::find(files->begin(), files->end(), renamed) != files->end() &&
                std::find(all.begin(), all.end(), origin) == all.end())
                all.push_back(origin);
        }
    }
    return drop_output(run_git(*host, *path, git_change(with_paths({"reset", "HEAD"}, all))));
}

Result<void> git_stage_all(PathArg path, ConnectionIdArg connection_id, SshManager& ssh) {
    return drop_output(run_git(*project_host(*connection_id, ssh), *path, git_change({"add", "-A"})));
}

Result<void> git_unstage_all(PathArg path, ConnectionIdArg connection_id, SshManager& ssh) {
    return drop_output(run_git(*project_host(*connection_id, ssh), *path, git_change({"reset", "HEAD"})));
}

Result<CommitResult> git_commit(PathArg path, Arg<"message", std::string> message, ConnectionIdArg connection_id,
                                SshManager& ssh) {
    if (platform::trim_unicode_whitespace(*message).empty())
        return std::unexpected(AppError::other("Commit message cannot be empty"));
    auto host = project_host(*connection_id, ssh);
    if (auto done = run_git(*host, *path, git_change({"commit", "-m", *message})); !done)
        return std::unexpected(done.error());
    // The commit exists by now, so failing to read its hash gives an empty hash, not an error that
    // would suggest nothing was committed.
    auto hash = git_output(*host, *path, git_query({"rev-parse", "--short", "HEAD"}));
    return CommitResult{hash.value_or(""), *std::move(message)};
}

Result<std::string> git_diff(PathArg path, Arg<"file", std::string> file, Arg<"staged", bool> staged,
                             ConnectionIdArg connection_id, SshManager& ssh) {
    // A diff only reads: no external diff, text-conversion or filter program of the repository's,
    // nor a diff of a submodule's files, which git would run inside it with that one's programs.
    std::vector<std::string> args = {"diff", "--no-ext-diff", "--no-textconv", "--submodule=short"};
    // With --cached the diff compares the index with HEAD; without it, the work tree with the
    // index.
    if (*staged) args.push_back("--cached");
    return GitReader(*project_host(*connection_id, ssh), *path).run(with_paths(std::move(args), {*file}));
}

}  // namespace moriv
