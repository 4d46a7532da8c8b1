#pragma once
// The local git runners: `git` found on PATH, an argument list (no shell), the project folder as
// working directory, our environment unchanged, empty standard input, no time-out.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filesystem/text.hpp"
#include "lib/app_error.hpp"

namespace moriv {

using GitEnv = std::vector<std::pair<std::string, std::string>>;

// The most output kept of one git run, on either stream, here and on a remote machine. A
// repository can make git print without end (a generated file of gigabytes, a commit message
// as large); the page shows a diff or a list of a few thousand files, so 16 MiB is far beyond
// any answer worth showing and small enough that holding it, as text and JSON, costs little.
inline constexpr std::size_t kGitOutputLimit = std::size_t{16} << 20;
inline constexpr std::string_view kGitOutputTooLarge = "Git output too large (>16MB)";

// For operations the user must see fail: "Failed to run git: {}" when git cannot be started,
// "git error: {}" with git's trimmed standard error on a non-zero exit, kGitOutputTooLarge when
// git wrote more than the bound (git is then stopped). Output is decoded lossily and trimmed at
// both ends.
Result<std::string> run_git(const std::string& path, const std::vector<std::string>& args, const GitEnv& env = {});

// For queries: absent when git cannot start, exits non-zero, or prints invalid UTF-8.
std::optional<std::string> git_output(const std::string& path, const std::vector<std::string>& args,
                                      Trim trim = Trim::Both, const GitEnv& env = {});

// Standard output as raw bytes, absent as for git_output; for NUL-separated output.
std::optional<std::string> git_output_bytes(const std::string& path, const std::vector<std::string>& args,
                                            const GitEnv& env = {});
// The same, but output past the bound fails with kGitOutputTooLarge instead of reading as no
// answer, for the queries whose absence would show as "nothing there".
Result<std::optional<std::string>> git_answer_bytes(const std::string& path, const std::vector<std::string>& args,
                                                    const GitEnv& env = {});

// Read-only queries must not start programs that the repository's own configuration names, so
// opening a folder someone else prepared is safe; nor may they take the index lock, whose
// creation inside ".git" would raise "git-changed" and with it the next query, without end.
// These flags turn off the optional locks and fsmonitor; GitReader adds the filter drivers.
std::vector<std::string> git_query(std::vector<std::string> args);

// Changing commands keep the repository's hooks and filters (staging must clean a file) but do
// not start its fsmonitor either.
std::vector<std::string> git_change(std::vector<std::string> args);

// The settings that disarm the filter drivers the repository-local configuration defines, from
// the listing of `git config --show-scope -z --get-regexp ^filter\.` ("scope NUL key LF value
// NUL" each). A driver name that the repository defines gets its clean, smudge and process
// commands and its `required` from the user's own configuration (system, global, command line),
// or empty commands and required=false when only the repository defines it.
std::vector<std::pair<std::string, std::string>> filter_overrides(std::string_view config_listing);

// Read-only queries of one local repository: git_query's flags and the filter overrides, read
// once when the reader is made: one git run, taken only when the repository's own configuration
// files may define a filter driver (they name one or include other files, or cannot be told).
// Where the index may hold submodules, the drivers of every checked-out submodule (nested ones
// too) are disarmed as well, for the status runs git in each: two more runs per repository.
class GitReader {
public:
    explicit GitReader(std::string path);

    std::vector<std::string> args(const std::vector<std::string>& query) const;
    const GitEnv& env() const { return env_; }

    // Past the bound, the settings are unknown: nothing runs, every answer fails or is absent.
    Result<std::string> run(const std::vector<std::string>& query) const {
        if (refused_) return std::unexpected(*refused_);
        return run_git(path_, args(query), env_);
    }
    std::optional<std::string> output(const std::vector<std::string>& query, Trim trim = Trim::Both) const {
        if (refused_) return std::nullopt;
        return git_output(path_, args(query), trim, env_);
    }
    std::optional<std::string> output_bytes(const std::vector<std::string>& query) const {
        if (refused_) return std::nullopt;
        return git_output_bytes(path_, args(query), env_);
    }
    Result<std::optional<std::string>> answer_bytes(const std::vector<std::string>& query) const {
        if (refused_) return std::unexpected(*refused_);
        return git_answer_bytes(path_, args(query), env_);
    }

private:
    std::string path_;
    std::vector<std::string> settings_;  // --config-env flags, before the command
    GitEnv env_;
    std::optional<AppError> refused_;
};

}  // namespace moriv
