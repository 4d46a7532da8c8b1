#include "git/runner.hpp"

#include "platform/process.hpp"

namespace moriv {
namespace {

std::expected<platform::ProcessOutput, std::error_code> start_git(const std::string& path,
                                                                  const std::vector<std::string>& args) {
    platform::ProcessSpec launch_args;
    launch_args.argv.reserve(args.size() + 1);
    launch_args.argv.push_back("git");
    launch_args.argv.insert(launch_args.argv.end(), args.begin(), args.end());
    launch_args.cwd = path;
    return platform::run_process(launch_args);
}

}  // namespace

Result<std::string> run_git(const std::string& path, const std::vector<std::string>& args) {
    auto r = start_git(path, args);
    if (!r) return std::unexpected(AppError::other("Failed to run git: " + AppError::io_message(r.error())));
    if (r->status != 0) {
        std::string err = utf8_lossy(r->err);
        return std::unexpected(AppError::other("git error: " + std::string(trim_white_space(err))));
    }
    std::string out = utf8_lossy(r->out);
    return std::string(trim_white_space(out));
}

std::optional<std::string> git_output_bytes(const std::string& path, const std::vector<std::string>& args) {
    auto r = start_git(path, args);
    if (!r || r->status != 0) return std::nullopt;
    return std::move(r->out);
}

std::optional<std::string> git_output(const std::string& path, const std::vector<std::string>& args, Trim trim) {
    auto out = git_output_bytes(path, args);
    if (!out || !is_valid_utf8(*out)) return std::nullopt;
    return std::string(trim_white_space(*out, trim));
}

std::vector<std::string> git_query(std::vector<std::string> args) {
    args.insert(args.begin(), {"--no-optional-locks", "-c", "core.fsmonitor=false"});
    return args;
}

}  // namespace moriv
