#pragma once
// The local git runners: `git` found on PATH, an argument list (no shell), the project folder as
// working directory, our environment unchanged, empty standard input, no time-out.
#include <optional>
#include <string>
#include <vector>

#include "filesystem/text.hpp"
#include "lib/app_error.hpp"

namespace moriv {

// For operations the user must see fail: "Failed to run git: {}" when git cannot be started,
// "git error: {}" with git's trimmed standard error on a non-zero exit. Output is decoded lossily
// and trimmed at both ends.
Result<std::string> run_git(const std::string& path, const std::vector<std::string>& args);

// For queries: absent when git cannot start, exits non-zero, or prints invalid UTF-8.
std::optional<std::string> git_output(const std::string& path, const std::vector<std::string>& args,
                                      Trim trim = Trim::Both);

// Standard output as raw bytes, absent as for git_output; for NUL-separated output.
std::optional<std::string> git_output_bytes(const std::string& path, const std::vector<std::string>& args);

// Read-only queries must not start programs that the repository's own configuration names, so
// opening a folder someone else prepared is safe; nor may they take the index lock, whose
// creation inside ".git" would raise "git-changed" and with it the next query, without end.
std::vector<std::string> git_query(std::vector<std::string> args);

}  // namespace moriv
