#pragma once
// The digests and random bytes of SSH keys and known_hosts entries (their base64 is lib/base64).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::ssh {

using ByteVec = std::vector<std::uint8_t>;

ByteVec sha256(std::span<const std::uint8_t> bytes);
ByteVec hmac_sha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
// Cryptographically strong random bytes; none when the source fails.
std::optional<ByteVec> random_bytes(std::size_t n);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace moriv::ssh
