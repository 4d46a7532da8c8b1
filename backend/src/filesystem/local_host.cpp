/*
 * Implements ProjectHost for this machine, on top of the platform layer and the local read and
 * write functions. System error numbers are turned into AppError here, so callers handle the same
 * error type whichever host they hold. The class has no fields, which lets one constant instance
 * serve every caller through local_host().
 */
#include <utility>

#include "filesystem/host.hpp"
#include "filesystem/read.hpp"
#include "filesystem/write.hpp"
#include "platform/process.hpp"

namespace moriv {
namespace {

AppError not_a_directory(const std::string& path) { return AppError::not_found("Not a directory: " + path); }

// `git` found on PATH, an argument list (no shell), our environment with `env` added.
class LocalHost final : public ProjectHost {
public:
    bool local() const override { return true; }

    Result<std::vector<platform::DirEntry>> list(const std::string& dir) const override {
        // Checked first so that a file or a missing path gives the "Not a directory" error rather
        // than a bare system error.
        if (!platform::is_directory(dir)) return std::unexpected(not_a_directory(dir));
        auto entries = platform::list_dir(dir);
        if (!entries) return std::unexpected(AppError::io_errno(entries.error()));
        return std::move(*entries);
    }

    Result<std::string> read(const std::string& path) const override { return read_local_file(path); }

    Result<void> write(const std::string& path, const std::string& content,
                       const std::optional<std::string>& project) const override {
        return write_local_file(path, content, project);
    }

    Result<platform::FileInfo> stat(const std::string& path) const override {
        auto info = platform::file_info(path);
        if (!info) return std::unexpected(AppError::io_errno(info.error()));
        return *info;
    }

    Result<std::optional<platform::FileInfo>> lookup(const std::string& path) const override {
        auto info = platform::file_info(path);
        if (info) return *info;
        // Only errors meaning that nothing is there become an empty answer; the rest, such as a
        // permission failure, go on as errors.
        if (platform::names_nothing(info.error())) return std::nullopt;
        return std::unexpected(AppError::io_errno(info.error()));
    }

    Result<void> walk(const std::string& root, const platform::TreeWalk& how,
                      const std::function<bool(const platform::TreeEntry&)>& visit) const override {
        // This check is the only source of an error from walk; once the walk has begun, the answer
        // is success.
        if (!platform::is_directory(root)) return std::unexpected(not_a_directory(root));
        platform::walk_tree(root, how, visit);
        return {};
    }

    std::expected<GitRun, GitFailure> git(const std::string& dir, const std::vector<std::string>& args,
                                          const GitEnv& env) const override {
        platform::ProcessOptions options;
        options.argv.reserve(args.size() + 1);
        // The program name takes the first slot, hence the extra one reserved; the arguments
        // follow as separate words, so spaces or quotes in them need no escaping.
        options.argv.push_back("git");
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = dir;
        options.env = env;
        options.max_output = kGitOutputLimit;
        auto r = platform::run_process(options);
        if (!r)
            return std::unexpected(
                GitFailure{AppError::other("Failed to run git: " + AppError::io_message(r.error()))});
        if (r->too_large) return std::unexpected(GitFailure{AppError::other(std::string(kGitOutputTooLarge)), true});
        // A non-zero exit is not a failure at this level: the caller gets the status with both
        // outputs and decides what it means.
        return GitRun{std::move(r->out), std::move(r->err), r->status};
    }
};

}  // namespace

const ProjectHost& local_host() {
    // Built on the first call and kept until the program ends, which is what allows project_host
    // to hand out a pointer that owns nothing.
    static const LocalHost host;
    return host;
}

}  // namespace moriv
