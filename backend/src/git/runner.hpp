#pragma once
// The local git runners: `git` found on PATH, an argument list (no shell), the project folder as
// working directory, our environment unchanged, empty standard input, no time-out.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filesystem/text.hpp"
#include "lib/app_error.hpp"

namespace moriv {

using GitEnv = std::vector<std::pair<std::string, std::string>>;

// For operations the user must see fail: "Failed to run git: {}" when git cannot be started,
// "git error: {}" with git's trimmed standard error on a non-zero exit. Output is decoded lossily
// and trimmed at both ends.
Result<std::string> run_git(const std::string& path, const std::vector<std::string>& args, const GitEnv& env = {});

// For queries: absent when git cannot start, exits non-zero, or prints invalid UTF-8.
std::optional<std::string> git_output(const std::string& path, const std::vector<std::string>& args,
                                      Trim trim = Trim::Both, const GitEnv& env = {});

// Standard output as raw bytes, absent as for git_output; for NUL-separated output.
std::optional<std::string> git_output_bytes(const std::string& path, const std::vector<std::string>& args,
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
class GitReader {
public:
    explicit GitReader(std::string path);

    std::vector<std::string> args(const std::vector<std::string>& query) const;
    const GitEnv& env() const { return env_; }

    Result<std::string> run(const std::vector<std::string>& query) const { return run_git(path_, args(query), env_); }
    std::optional<std::string> output(const std::vector<std::string>& query, Trim trim = Trim::Both) const {
        return git_output(path_, args(query), trim, env_);
    }
    std::optional<std::string> output_bytes(const std::vector<std::string>& query) const {
        return git_output_bytes(path_, args(query), env_);
    }

private:
    std::string path_;
    std::vector<std::string> settings_;  // --config-env flags, before the command
    GitEnv env_;
};

}  // namespace moriv
