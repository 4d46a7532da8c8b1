#include "ssh/encoding.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>

namespace moriv::ssh {

ByteVec sha256(std::span<const std::uint8_t> bytes) {
    ByteVec out(32);
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, EVP_sha256(), nullptr);
    out.resize(n);
    return out;
}

ByteVec hmac_sha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    ByteVec out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n);
    out.resize(n);
    return out;
}

std::optional<ByteVec> random_bytes(std::size_t n) {
    ByteVec out(n);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) return std::nullopt;
    return out;
}

}  // namespace moriv::ssh
