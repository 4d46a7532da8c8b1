#pragma once
// The user's known_hosts file in the OpenSSH format: plain, bracketed ("[host]:port") and hashed
// ("|1|salt|hash") host names, "*" and "?" patterns, "!" negation, and the "@revoked" marker.
// "@cert-authority" lines are skipped: host certificates are not accepted.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::ssh {

// A server's public key as the wire names it: its type ("ssh-ed25519") and its blob in base64.
struct HostKey {
    std::string type;
    std::string base64;
};

// "SHA256:" and the unpadded base64 of the SHA-256 digest of the key's blob, as OpenSSH prints
// it; empty when the blob is not valid base64.
std::string fingerprint(const HostKey& key);

// The name a host has in known_hosts: the host on port 22, else "[host]:port".
std::string known_hosts_name(std::string_view host, std::uint16_t port);

enum class HostKeyStatus {
    Known,    // an entry for the host holds this key
    Unknown,  // no entry for the host
    Changed,  // entries for the host, none with this key
    Revoked,  // a "@revoked" entry for the host holds this key
};

HostKeyStatus check_host_key(std::string_view known_hosts_text, std::string_view host, std::uint16_t port,
                             const HostKey& key);

// Bigger known_hosts files are refused rather than read: the file may be a link to a device
// that never ends.
constexpr std::uint64_t kMaxKnownHostsBytes = std::uint64_t{8} << 20;

// The text of the known_hosts file, empty when there is none. Anything but a regular file of at
// most kMaxKnownHostsBytes is an error that names the file, and nothing waits on it: a FIFO is
// opened without blocking and refused.
std::expected<std::string, std::string> read_known_hosts(const std::filesystem::path& file);

// The key types of the host's entries, revoked ones left out, in file order without repeats.
std::vector<std::string> known_key_types(std::string_view known_hosts_text, std::string_view host, std::uint16_t port);

// The host-key algorithms to offer, those of `known_types` first and then the rest of libssh's
// defaults, comma-separated; empty when no known type is among them (the defaults then stand).
std::string host_key_preference(const std::vector<std::string>& known_types);

// The same on a file. A missing file has no entries; a file that cannot be read is an error.
std::expected<HostKeyStatus, std::string> check_known_hosts_file(const std::filesystem::path& file,
                                                                 std::string_view host, std::uint16_t port,
                                                                 const HostKey& key);

// Adds the key under the hashed host name. The folder (0700) and file (0600) are created when
// missing; the file is replaced atomically, keeping its mode and the lines it had.
std::expected<void, std::string> add_known_host(const std::filesystem::path& file, std::string_view host,
                                                std::uint16_t port, const HostKey& key);

// "|1|" base64(salt) "|" base64(HMAC-SHA1 keyed by the salt over the name).
std::string hashed_host_name(std::string_view name, std::string_view salt);

}  // namespace moriv::ssh
