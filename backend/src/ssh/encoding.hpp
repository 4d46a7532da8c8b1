#pragma once
// The byte encodings and digests that SSH keys and known_hosts entries are written in.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::ssh {

using ByteVec = std::vector<std::uint8_t>;

std::string base64_encode(std::span<const std::uint8_t> bytes, bool pad = true);
// Standard alphabet; padding optional; white space is not allowed. None for anything else.
std::optional<ByteVec> base64_decode(std::string_view text);

ByteVec sha256(std::span<const std::uint8_t> bytes);
ByteVec hmac_sha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
// Cryptographically strong random bytes; none when the source fails.
std::optional<ByteVec> random_bytes(std::size_t n);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace moriv::ssh
