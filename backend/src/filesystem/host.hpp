#pragma once
// Where a project lives: this machine, or one reached over an SSH connection. Each file and git
// command picks its host once, from the connection id, and then has one code path; how the host
// does each step (system calls or SFTP, an argument list or shell words) stays inside it.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/arg.hpp"
#include "platform/directory.hpp"
#include "platform/file_info.hpp"

namespace moriv {

class SshManager;

// The arguments every file and git command names its project by.
using PathArg = Arg<"path", std::string>;
using ConnectionIdArg = Arg<"connectionId", std::optional<std::string>>;

using GitEnv = std::vector<std::pair<std::string, std::string>>;

// The most output kept of one git run, on either stream, here and on a remote machine. A
// repository can make git print without end (a generated file of gigabytes, a commit message
// as large); the page shows a diff or a list of a few thousand files, so 16 MiB is far beyond
// any answer worth showing and small enough that holding it, as text and JSON, costs little.
inline constexpr std::size_t kGitOutputLimit = std::size_t{16} << 20;
inline constexpr std::string_view kGitOutputTooLarge = "Git output too large (>16MB)";

struct GitRun {
    std::string out;  // bytes as written
    std::string err;
    int status = -1;
};

// Git did not run to its end: it could not start, its output went past the bound (`too_large`;
// git is then stopped), or the connection failed. The error is the host's own text.
struct GitFailure {
    AppError error;
    bool too_large = false;
};

class ProjectHost {
public:
    virtual ~ProjectHost() = default;

    // Whether the project's files are this machine's own, so git's files can be looked at directly.
    virtual bool local() const = 0;

    // The entries of a folder, names as the file system holds them, in no particular order.
    virtual Result<std::vector<platform::DirEntry>> list(const std::string& dir) const = 0;
    // A whole text file: a regular file of at most MAX_READ_BYTES, valid UTF-8.
    virtual Result<std::string> read(const std::string& path) const = 0;
    // Replaces the file whole; `project` as for write_local_file.
    virtual Result<void> write(const std::string& path, const std::string& content,
                               const std::optional<std::string>& project) const = 0;
    // What the path names, through links.
    virtual Result<platform::FileInfo> stat(const std::string& path) const = 0;
    // The same, or nothing when nothing is there (a missing path, a dangling link); other
    // failures stay errors, so a lost connection never reads as a deleted file.
    virtual Result<std::optional<platform::FileInfo>> lookup(const std::string& path) const = 0;
    // The project-wide walks (statistics, finding a file by name) as platform::walk_tree. A remote
    // project visits nothing: a walk there would take one round trip per folder.
    virtual Result<void> walk(const std::string& root, const platform::TreeWalk& how,
                              const std::function<bool(const platform::TreeEntry&)>& visit) const = 0;
    // Runs `git` with `args` as its words inside `dir`, with `env` added to its environment,
    // reading nothing from its input.
    virtual std::expected<GitRun, GitFailure> git(const std::string& dir, const std::vector<std::string>& args,
                                                  const GitEnv& env = {}) const = 0;
};

const ProjectHost& local_host();

// The connection's machine when an id is given, else this one.
std::shared_ptr<const ProjectHost> project_host(const std::optional<std::string>& connection_id, SshManager& ssh);

}  // namespace moriv
