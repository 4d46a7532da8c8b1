#pragma once
// Minisign signatures (Ed25519): the legacy "Ed" form signs the file itself, the "ED" form its
// BLAKE2b-512 digest; in both the trusted comment carries a second, global signature over the
// signature and the comment, so the comment cannot be swapped.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace moriv::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key file's text, or that text in base64 (as the configuration carries it).
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Verifies `data` against a signature file's text (or its base64). The error says what failed.
std::expected<void, std::string> verify_signature(const PublicKey& key, std::string_view signature,
                                                  std::span<const std::uint8_t> data);

}  // namespace moriv::updater
