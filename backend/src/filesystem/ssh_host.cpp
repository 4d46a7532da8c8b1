/*
 * Carries out a project host's operations on a remote machine, with file calls over SFTP and git
 * as a command on an exec channel. The host keeps only a reference to the connection manager and a
 * connection id; its file operations ask for a session from that pair on each call, so the manager
 * must outlive the host. A git command is quoted twice: each argument for `sh`, then the whole
 * line for the login shell that parses it first.
 */
#include "filesystem/ssh_host.hpp"

#include "filesystem/read.hpp"
#include "platform/utf8.hpp"
#include "ssh/exec.hpp"
#include "ssh/sftp.hpp"
#include "ssh/state.hpp"

namespace moriv {
namespace {

constexpr std::uint32_t kTypeMask = 0xF000u;
constexpr std::uint32_t kRegular = 0x8000u;
constexpr std::uint32_t kDirectory = 0x4000u;

// Splits the permissions word into type and mode: 0x81A4 gives 0x8000, a regular file, and mode
// 0644. Links, devices and absent permissions leave `info.type` at its default.
platform::FileInfo info_of(const SftpAttrs& attrs) {
    platform::FileInfo info;
    if (attrs.permissions) {
        auto type = *attrs.permissions & kTypeMask;
        if (type == kDirectory) info.type = platform::EntryType::Dir;
        else if (type == kRegular) info.type = platform::EntryType::File;
        info.mode = *attrs.permissions & 07777u;
    }
    // An attribute the server leaves out becomes 0, which the caller cannot tell from a real 0.
    info.size = attrs.size.value_or(0);
    info.modified_sec = attrs.modified.value_or(0);
    return info;
}

class SshHost final : public ProjectHost {
public:
    SshHost(SshManager& ssh, std::string id) : ssh_(ssh), id_(std::move(id)) {}

    bool local() const override { return false; }

    // Hands on the server's names as raw bytes, unfiltered and in the server's order; decoding,
    // filtering and sorting are left to the caller.
    Result<std::vector<platform::DirEntry>> list(const std::string& dir) const override {
        auto session = open_sftp_session(ssh_, id_);
        if (!session) return std::unexpected(session.error());
        auto names = (*session)->read_dir(dir);
        if (!names) return std::unexpected(AppError::sftp("Read dir " + dir + ": " + names.error()));
        std::vector<platform::DirEntry> out;
        out.reserve(names->size());
        for (auto& n : *names) out.push_back({std::move(n.name), remote_is_dir(n.attrs.permissions)});
        return out;
    }

    // The checks run from cheap to costly: type and reported size need only a stat, while true
    // length and encoding need the bytes. Content that is not UTF-8 is refused rather than
    // repaired, so a caller never gets altered text.
    Result<std::string> read(const std::string& path) const override {
        auto session = open_sftp_session(ssh_, id_);
        if (!session) return std::unexpected(session.error());
        auto attrs = (*session)->stat(path);
        if (!attrs) return std::unexpected(AppError::sftp("Stat " + path + ": " + attrs.error()));
        // A FIFO or a device would block the server's open, or never end: only files are read.
        if (attrs->permissions && (*attrs->permissions & kTypeMask) != kRegular)
            return std::unexpected(AppError::not_found("Not a file: " + path));
        if (attrs->size && *attrs->size > MAX_READ_BYTES)
            return std::unexpected(AppError::other("File too large (>1MB)"));
        // A server that reports no size, or a file that grew since, is stopped by what is read.
        auto bytes = (*session)->read(path, MAX_READ_BYTES);
        if (!bytes) {
            const auto& e = bytes.error();
            // The text before the first ": " names the failed step. It only selects the "Open" or
            // "Read" wording and is then dropped from the message.
            bool opening = e.rfind("open: ", 0) == 0;
            return std::unexpected(
                AppError::sftp((opening ? "Open " : "Read ") + path + ": " + e.substr(e.find(": ") + 2)));
        }
        if (bytes->size() > MAX_READ_BYTES) return std::unexpected(AppError::other("File too large (>1MB)"));
        if (!platform::is_valid_utf8(*bytes)) return std::unexpected(AppError::other("File is not valid UTF-8"));
        return std::move(*bytes);
    }

    // Remote files are written as named: the project folder's confinement is this machine's.
    Result<void> write(const std::string& path, const std::string& content,
                       const std::optional<std::string>&) const override {
        auto session = open_sftp_session(ssh_, id_);
        if (!session) return std::unexpected(session.error());
        // The new file keeps the mode of the one it replaces, where the server tells it.
        std::optional<std::uint32_t> mode;
        // A stat that fails leaves `mode` empty and the write goes on, since a new file has no
        // mode to keep.
        if (auto attrs = (*session)->stat(path); attrs && attrs->permissions) mode = *attrs->permissions;
        auto done = (*session)->replace(path, content, mode);
        if (!done) return std::unexpected(AppError::sftp(done.error().step + " " + path + ": " + done.error().text));
        return {};
    }

    Result<platform::FileInfo> stat(const std::string& path) const override {
        auto session = open_sftp_session(ssh_, id_);
        if (!session) return std::unexpected(session.error());
        auto attrs = (*session)->stat(path);
        if (!attrs) return std::unexpected(AppError::sftp("Stat " + path + ": " + attrs.error()));
        return info_of(*attrs);
    }

    // Has three outcomes: a failed look is an error, a look that finds nothing is a success
    // holding nullopt, and otherwise the info is returned. Keep the two levels apart, as callers
    // rely on absence not being a failure.
    Result<std::optional<platform::FileInfo>> lookup(const std::string& path) const override {
        auto session = open_sftp_session(ssh_, id_);
        if (!session) return std::unexpected(session.error());
        auto attrs = (*session)->lookup(path);
        if (!attrs) return std::unexpected(AppError::sftp("Stat " + path + ": " + attrs.error()));
        if (!*attrs) return std::nullopt;
        return info_of(**attrs);
    }

    Result<void> walk(const std::string&, const platform::TreeWalk&,
                      const std::function<bool(const platform::TreeEntry&)>&) const override {
        return {};
    }

    std::expected<GitRun, GitFailure> git(const std::string& dir, const std::vector<std::string>& args,
                                          const GitEnv& env) const override {
        std::string words;
        // Each argument is quoted on its own before joining, so {"log", "a b"} becomes 'log' 'a b'
        // and the space stays inside one argument.
        for (const auto& q : quote_all(args)) {
            if (!words.empty()) words += ' ';
            words += q;
        }
        // Only a command that could not be run or collected is a GitFailure. A git that ran and
        // exited with a nonzero status is a normal GitRun, and the caller must look at `status`.
        auto run = remote_exec(ssh_, id_, remote_git_command_line(dir, words, env));
        if (!run) {
            // The kind alone does not tell an oversized output from other SSH errors, so the
            // detail text is compared as well.
            bool too_large =
                run.error().kind() == AppError::Kind::Ssh && run.error().detail() == ssh::kExecOutputTooLarge;
            return std::unexpected(GitFailure{run.error(), too_large});
        }
        return GitRun{std::move(run->out), std::move(run->err), run->status};
    }

private:
    SshManager& ssh_;
    std::string id_;
};

}  // namespace

std::shared_ptr<const ProjectHost> ssh_host(SshManager& ssh, std::string connection_id) {
    return std::make_shared<SshHost>(ssh, std::move(connection_id));
}

bool remote_is_dir(std::optional<std::uint32_t> permissions) {
    return permissions && (*permissions & kTypeMask) == kDirectory;
}

// Nothing is special inside POSIX single quotes except the quote itself, so each one closes the
// run, adds an escaped quote and opens a new run. Empty text gives '', which still counts as a
// word.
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

// Builds the word from alternating runs, single-quoted for ordinary characters and double-quoted
// for quotes and backslashes. For a'b the steps are 'a, then the closing ' and "'", then 'b and
// the final ', giving 'a'"'"'b'.
std::string login_shell_word(std::string_view text) {
    std::string out;
    bool quoted = false;  // inside a single-quoted run
    for (char c : text) {
        bool special = c == '\'' || c == '\\';
        // Equal flags mean the current state is wrong for this character: a special one inside a
        // run must close it, an ordinary one outside must open it.
        if (special == quoted) {
            out += '\'';
            quoted = !quoted;
        }
        if (c == '\'') out += "\"'\"";
        else if (c == '\\') out += "\"\\\\\"";
        else out += c;
    }
    // An open run is closed, and empty text becomes '' so that the argument does not vanish. Text
    // that ends in a quote or backslash needs nothing more.
    if (quoted || out.empty()) out += quoted ? "'" : "''";
    return out;
}

// For dir /p, args 'status' and a variable A of value 1, the inner line is: cd -- '/p' && A='1'
// git 'status'. The && keeps git from running in the wrong folder when cd fails. Variable names go
// in unquoted, so they must be valid shell names.
std::string remote_git_command_line(const std::string& dir, const std::string& git_args, const GitEnv& env) {
    std::string line = "cd -- " + shell_quote(dir) + " && ";
    for (const auto& [name, value] : env) line += name + "=" + shell_quote(value) + " ";
    return "sh -c " + login_shell_word(line + "git " + git_args);
}

}  // namespace moriv
