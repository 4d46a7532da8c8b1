#pragma once
// SFTP (version 3) over a session channel of a live connection. A connection has one SFTP
// channel, opened by its first file call and shared by every later one, calls at once included
// (their requests are told apart by id); a channel the server closed or that failed is replaced by
// a fresh one on the next call, and it closes with the connection. The protocol runs on the
// session's owner like every other channel; each request waits at most `kSftpRequestLimit` for its
// answer, the version exchange included. Errors of the operations are the texts that the file
// commands put into their own messages.
//
// The protocol is our own rather than libssh's SFTP client: that client (libssh 0.10) opens its
// channel only on a blocking session and then waits inside each call for its answer (only reads can
// have more than one request out). Our sessions are non-blocking and shared: terminals, forwards
// and git runs of the same connection run on its owner, which a waiting call would stall, and no
// call would have a bound of its own. Here a request is a packet on a channel like any other, many
// of them are out at once (a read keeps its pieces in flight), each waits on the owner within its
// limit, and a hostile server's answers (sizes, counts, names) are checked before they are used.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.hpp"
#include "ssh/connection.hpp"

namespace moriv {

namespace ssh {
inline constexpr std::chrono::seconds kSftpRequestLimit{10};
// A listing is bounded as a whole, however the server splits it: a server may answer without end.
// 100,000 entries is far more than a folder tree can show; the bytes bound the names' own size.
inline constexpr std::size_t kSftpListingEntries = 100'000;
inline constexpr std::size_t kSftpListingBytes = std::size_t{32} << 20;
// A whole listing or read, every round of it, gets this many request limits: a server that
// answers each request just in time cannot keep a call going for ever.
inline constexpr int kSftpCallRequests = 3;
inline constexpr std::string_view kSftpListingTooLarge = "listing too large";
}  // namespace ssh

struct SftpAttrs {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> modified;  // seconds since 1970, as SFTP version 3 tells it
};

struct SftpName {
    std::string name;
    SftpAttrs attrs;
};

class SftpSession {
public:
    struct Inner;  // the connection's owner and the bound of a request
    explicit SftpSession(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    template <class T>
    using Answer = std::expected<T, std::string>;

    // The entries, read until the server's end of the listing, within kSftpListingEntries entries,
    // kSftpListingBytes of answers and kSftpCallRequests request limits in all (else
    // kSftpListingTooLarge or "timed out"). Names that cannot be one entry of the folder (empty,
    // "." or "..", or holding "/", NUL or another control character) are left out; those other
    // than "." and ".." are counted in the log.
    Answer<std::vector<SftpName>> read_dir(const std::string& path);
    Answer<SftpAttrs> stat(const std::string& path);
    // As stat, but nothing when the server says there is no such file.
    Answer<std::optional<SftpAttrs>> lookup(const std::string& path);
    // At most `limit` bytes from the start, within kSftpCallRequests request limits in all ("read:
    // timed out"); more than that answers `limit` + 1 bytes. A file that
    // ends before the size the server told at its open changed meanwhile: that read fails.
    Answer<std::string> read(const std::string& path, std::size_t limit);

    // Writes `content` into a new file beside `path` with `mode` when given, then renames it over
    // `path`. Which step failed is told by `step` ("Create", "Write", "Close" or "Rename").
    struct WriteFailure {
        std::string step;
        std::string text;
    };
    std::expected<void, WriteFailure> replace(const std::string& path, const std::string& content,
                                              std::optional<std::uint32_t> mode);

private:
    std::shared_ptr<Inner> inner_;
};

// A session on the connection, its channel open (opened now if the connection has none):
// ConnectionNotFound or Ssh from the registry, Sftp "Open SFTP channel: {}", "Request SFTP
// subsystem: {}" or "Init SFTP session: {}". Its calls reopen the channel where needed; a reopen
// that fails is their own error ("open: ..." for read, the "Create" step for replace).
Result<std::unique_ptr<SftpSession>> open_sftp_session(
    SshManager& ssh, const std::string& connection_id,
    std::chrono::milliseconds request_limit = ssh::kSftpRequestLimit);

}  // namespace moriv
