#include "git/remote.hpp"

#include "ssh/state.hpp"

namespace moriv {

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += "'";
    return out;
}

std::vector<std::string> quote_all(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(shell_quote(n));
    return out;
}

std::string remote_git_command_line(const std::string& dir, const std::string& git_args) {
    return "cd " + shell_quote(dir) + " && git " + git_args;
}

Result<std::string> exec_remote_git(SshManager& ssh, const std::string& connection_id, const std::string& dir,
                                    const std::string& git_args, Trim) {
    if (!ssh.contains(connection_id)) return std::unexpected(AppError::connection_not_found(connection_id));
    return std::unexpected(AppError::ssh("Connection is not active"));
}

std::optional<std::string> try_exec_remote_git(SshManager& ssh, const std::string& connection_id,
                                               const std::string& dir, const std::string& git_args, Trim trim) {
    auto r = exec_remote_git(ssh, connection_id, dir, git_args, trim);
    if (!r) return std::nullopt;
    return std::move(*r);
}

}  // namespace moriv
