#pragma once
// The git records the page receives, and the parser of git's NUL-separated porcelain status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"
#include "lib/record.hpp"

namespace moriv {

struct StagedFile {
    std::string file;
    std::string kind;
};

struct ChangedFile {
    std::string file;
    std::string status;  // the two letters X and Y, spaces kept
    std::string kind;
};

struct CommitResult {
    std::string hash;
    std::string message;
};

struct GitInfo {
    bool is_git = false;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::string branch;
    std::vector<ChangedFile> changed_files;
    std::string commit_hash;
    std::string commit_message;
    std::string commit_time;
    std::vector<StagedFile> staged_files;
    std::vector<StagedFile> unstaged_files;
};

// Every record's keys come out in byte order of their names.
MORIV_RECORD(StagedFile, (file, kind))
MORIV_RECORD(ChangedFile, (file, kind, status))
MORIV_RECORD(CommitResult, (hash, message))
// Written by hand: it adds a count and is cut to one key outside a repository.
// A folder outside a repository is exactly {"isGit": false}.
void to_json(Json& j, const GitInfo& info);

// The listed type of what to_json writes: every key but isGit is left out outside a repository.
template <>
struct TypeName<GitInfo> {
    static Json of(TypeCatalog& c);
};

std::string_view status_kind(char letter);

struct PorcelainStatus {
    std::vector<StagedFile> staged;
    std::vector<StagedFile> unstaged;
    std::vector<ChangedFile> changed;
    // For each rename or copy: the new path and the path it came from.
    std::vector<std::pair<std::string, std::string>> origins;
};

// Parses `git status --porcelain -z`: entries "XY path" ended by NUL, a rename or copy followed
// by its original path. Paths are real paths (no quoting); bytes that are not UTF-8 become U+FFFD.
PorcelainStatus parse_porcelain_status(std::string_view z_output);

// The branch headers of `git status --porcelain=v2 --branch`.
struct BranchHeaders {
    std::string oid;   // "(initial)" before the first commit
    std::string head;  // the branch, or "(detached)"
    std::optional<std::string> upstream;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ahead_behind;  // once the upstream is known
};

struct PorcelainV2 {
    BranchHeaders branch;
    PorcelainStatus changes;  // as parse_porcelain_status gives them for the same work tree
};

// Parses `git status --porcelain=v2 --branch -z`: "# " headers, then entries of kind 1 (changed),
// 2 (renamed or copied, followed by the original path), u (unmerged), ? (untracked) and ! (ignored),
// their letters written with "." where the first form has a space.
PorcelainV2 parse_porcelain_v2(std::string_view z_output);

}  // namespace moriv
