/*
 * Runs git on another machine through two shells, with one layer of quoting for each. shell_quote
 * protects the folder for the inner sh, then login_shell_word wraps the whole line for the login
 * shell, which strips its layer first. exec_remote_git sends the result and reports failures,
 * while try_exec_remote_git reduces any failure to nullopt.
 */
#include "git/remote.hpp"

#include "ssh/exec.hpp"

namespace moriv {

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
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

std::string login_shell_word(std::string_view text) {
    std::string out;
    bool quoted = false;  // inside a single-quoted run
    for (char c : text) {
        bool special = c == '\'' || c == '\\';
        // The two are equal just when the quoting must flip: a plain character outside quotes
        // opens a run, a special one inside closes it.
        if (special == quoted) {
            out += '\'';
            quoted = !quoted;
        }
        if (c == '\'') out += "\"'\"";
        else if (c == '\\') out += "\"\\\\\"";
        else out += c;
    }
    // Closes a run still open; empty text becomes '' so that it remains a word.
    if (quoted || out.empty()) out += quoted ? "'" : "''";
    return out;
}

std::string remote_git_command_line(const std::string& dir, const std::string& git_args) {
    // If cd fails, git never runs in the wrong folder, and the non-zero status reaches the caller
    // as an error.
    return "sh -c " + login_shell_word("cd -- " + shell_quote(dir) + " && git " + git_args);
}

Result<std::string> exec_remote_git(SshManager& ssh, const std::string& connection_id, const std::string& dir,
                                    const std::string& git_args, Trim trim) {
    auto run = remote_exec(ssh, connection_id, remote_git_command_line(dir, git_args));
    if (!run) return std::unexpected(run.error());
    if (run->status != 0) {
        auto err = utf8_lossy(run->err);
        return std::unexpected(AppError::other("git error: " + std::string(trim_white_space(err))));
    }
    auto out = utf8_lossy(run->out);
    return std::string(trim_white_space(out, trim));
}

std::optional<std::string> try_exec_remote_git(SshManager& ssh, const std::string& connection_id,
                                               const std::string& dir, const std::string& git_args, Trim trim) {
    auto r = exec_remote_git(ssh, connection_id, dir, git_args, trim);
    if (!r) return std::nullopt;
    return std::move(*r);
}

}  // namespace moriv
