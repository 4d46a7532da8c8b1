#pragma once
// The git runners of both hosts: the project folder as working directory, the words as given,
// nothing on standard input, no time-out here (a remote run ends after the exec's silence bound).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filesystem/host.hpp"
#include "lib/app_error.hpp"
#include "platform/utf8.hpp"

namespace moriv {

// For operations the user must see fail: the host's error when git cannot run (locally "Failed to
// run git: {}", kGitOutputTooLarge when git wrote more than the bound), "git error: {}" with git's
// trimmed standard error on a non-zero exit. Output is decoded lossily and trimmed at both ends.
Result<std::string> run_git(const ProjectHost& host, const std::string& path, const std::vector<std::string>& args,
                            const GitEnv& env = {});

// For queries: absent when git cannot run, exits non-zero, or prints invalid UTF-8.
std::optional<std::string> git_output(const ProjectHost& host, const std::string& path,
                                      const std::vector<std::string>& args, platform::Trim trim = platform::Trim::Both,
                                      const GitEnv& env = {});

// Standard output as raw bytes, absent as for git_output; for NUL-separated output.
std::optional<std::string> git_output_bytes(const ProjectHost& host, const std::string& path,
                                            const std::vector<std::string>& args, const GitEnv& env = {});
// The same, but output past the bound fails with the host's error instead of reading as no
// answer, for the queries whose absence would show as "nothing there".
Result<std::optional<std::string>> git_answer_bytes(const ProjectHost& host, const std::string& path,
                                                    const std::vector<std::string>& args, const GitEnv& env = {});
// Takes the next NUL-ended field of such output off the front (all of it when no NUL is left).
std::string_view next_field(std::string_view& z);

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

// Read-only queries of one repository: git_query's flags and the filter overrides, read once
// when the reader is made: one git run, taken on this machine only when the repository's own
// configuration files may define a filter driver (they name one or include other files, or cannot
// be told). Where the index may hold submodules (on another machine: always), the drivers of every
// checked-out submodule (nested ones too) are disarmed as well, for the status runs git in each:
// two more runs per repository.
class GitReader {
public:
    GitReader(const ProjectHost& host, std::string path);

    std::vector<std::string> args(const std::vector<std::string>& query) const;
    const GitEnv& env() const { return env_; }

    // Past the bound, the settings are unknown: nothing runs, every answer fails or is absent.
    Result<std::string> run(const std::vector<std::string>& query) const {
        if (refused_) return std::unexpected(*refused_);
        return run_git(host_, path_, args(query), env_);
    }
    std::optional<std::string> output(const std::vector<std::string>& query,
                                      platform::Trim trim = platform::Trim::Both) const {
        if (refused_) return std::nullopt;
        return git_output(host_, path_, args(query), trim, env_);
    }
    std::optional<std::string> output_bytes(const std::vector<std::string>& query) const {
        if (refused_) return std::nullopt;
        return git_output_bytes(host_, path_, args(query), env_);
    }
    Result<std::optional<std::string>> answer_bytes(const std::vector<std::string>& query) const {
        if (refused_) return std::unexpected(*refused_);
        return git_answer_bytes(host_, path_, args(query), env_);
    }

private:
    const ProjectHost& host_;
    std::string path_;
    std::vector<std::string> settings_;  // --config-env flags, before the command
    GitEnv env_;
    std::optional<AppError> refused_;
};

}  // namespace moriv
