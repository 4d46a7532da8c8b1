/*
 * Lists, reads and writes files over SFTP. Each of the three operations first opens a session for
 * the connection id and passes a failure there on unchanged; errors of the later SFTP calls are
 * wrapped with the step and the path. A read checks type and size before the transfer, then size
 * and encoding after it. A listing is filtered and sorted by the rules declared in read.hpp.
 */
#include "filesystem/remote.hpp"

#include <algorithm>

#include "filesystem/text.hpp"
#include "ssh/sftp.hpp"
#include "ssh/state.hpp"

namespace moriv {

namespace {
constexpr std::uint32_t kTypeMask = 0xF000u;
constexpr std::uint32_t kRegular = 0x8000u;
}  // namespace

Result<std::vector<FileEntry>> read_remote_dir(SshManager& ssh, const std::string& connection_id,
                                               const std::string& path) {
    auto session = open_sftp_session(ssh, connection_id);
    if (!session) return std::unexpected(session.error());
    auto names = (*session)->read_dir(path);
    if (!names) return std::unexpected(AppError::sftp("Read dir " + path + ": " + names.error()));
    std::vector<FileEntry> out;
    for (auto& n : *names) {
        // The filter, the sort and the path all work on the decoded name, so the order matches the
        // text that is returned.
        std::string name = utf8_lossy(n.name);
        if (!is_listed_name(name)) continue;
        out.push_back({name, remote_entry_path(path, name), remote_is_dir(n.attrs.permissions)});
    }
    // Stable, so entries that compare equal, such as two names that decode to the same text, keep
    // the server's order.
    std::stable_sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) {
        return dir_entry_order(a.is_dir, a.name, b.is_dir, b.name);
    });
    return out;
}

Result<std::string> read_remote_file(SshManager& ssh, const std::string& connection_id, const std::string& path) {
    auto session = open_sftp_session(ssh, connection_id);
    if (!session) return std::unexpected(session.error());
    auto attrs = (*session)->stat(path);
    if (!attrs) return std::unexpected(AppError::sftp("Stat " + path + ": " + attrs.error()));
    // A FIFO or a device would block the server's open, or never end: only files are read.
    if (attrs->permissions && (*attrs->permissions & kTypeMask) != kRegular)
        return std::unexpected(AppError::not_found("Not a file: " + path));
    // The limit itself still passes: 1,048,576 bytes are read, 1,048,577 are refused.
    if (attrs->size && *attrs->size > MAX_READ_BYTES) return std::unexpected(AppError::other("File too large (>1MB)"));
    // A server that reports no size, or a file that grew since, is stopped by what is read.
    auto bytes = (*session)->read(path, MAX_READ_BYTES);
    if (!bytes) {
        const auto& e = bytes.error();
        // The error text starts with the step that failed, which is cut off and put before the
        // path: "open: denied" for /a becomes "Open /a: denied".
        bool opening = e.rfind("open: ", 0) == 0;
        return std::unexpected(
            AppError::sftp((opening ? "Open " : "Read ") + path + ": " + e.substr(e.find(": ") + 2)));
    }
    if (bytes->size() > MAX_READ_BYTES) return std::unexpected(AppError::other("File too large (>1MB)"));
    if (!is_valid_utf8(*bytes)) return std::unexpected(AppError::other("File is not valid UTF-8"));
    return std::move(*bytes);
}

Result<void> write_remote_file(SshManager& ssh, const std::string& connection_id, const std::string& path,
                               const std::string& content) {
    auto session = open_sftp_session(ssh, connection_id);
    if (!session) return std::unexpected(session.error());
    // The new file keeps the mode of the one it replaces, where the server tells it.
    std::optional<std::uint32_t> mode;
    // A failed stat is not an error here: the target may not exist yet, and `mode` then stays
    // empty.
    if (auto attrs = (*session)->stat(path); attrs && attrs->permissions) mode = *attrs->permissions;
    auto done = (*session)->replace(path, content, mode);
    if (!done) return std::unexpected(AppError::sftp(done.error().step + " " + path + ": " + done.error().text));
    return {};
}

std::string remote_entry_path(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The type sits in the top four bits: 0x41ED gives 0x4000, a directory, while a link's 0xA1FF
// gives 0xA000 and is not one.
bool remote_is_dir(std::optional<std::uint32_t> permissions) {
    return permissions && (*permissions & 0xF000u) == 0x4000u;
}

}  // namespace moriv
