/*
 * Generates a fresh Ed25519 key pair with a random key id, and writes the public key and
 * signatures as minisign file texts that are base64-encoded once more as a whole. A signature file
 * holds two signatures by the same key: one over the data or its digest, and one over that
 * signature joined with the trusted comment. The base64 helpers are public so tests can take such
 * a file apart, change it and put it back together.
 */
#pragma once
// A minisign key pair made in the test, and signatures in the form release tools write.
#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>

#include "lib/base64.hpp"
#include "updater/minisign.hpp"

namespace moriv::test {

class TestSigner {
public:
    TestSigner() {
        // Must come before the key and random calls. A repeated call returns 1, so only a negative
        // result is a failure.
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
        crypto_sign_keypair(pk_.data(), sk_.data());
        randombytes_buf(id_.data(), id_.size());
    }

    // Base64 of the key file, as the configuration carries it.
    std::string pubkey() const {
        // 2 + 8 + 32 = 42 bytes, or 56 base64 characters. The key says "Ed" for both signature
        // forms.
        std::string raw = "Ed" + bytes(id_) + bytes(pk_);
        std::string file = "untrusted comment: minisign public key: TEST\n" + b64(raw) + "\n";
        return b64(file);
    }

    // Base64 of the signature file. `prehash` gives the "ED" form.
    std::string sign(const std::string& data, bool prehash = true,
                     const std::string& trusted = "timestamp:1765800000\tfile:moriv.AppImage") const {
        unsigned char sig[64];
        if (prehash) {
            // An unkeyed 64-byte BLAKE2b digest, which is then signed in place of the data.
            unsigned char digest[crypto_generichash_BYTES_MAX];
            crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk_.data());
        } else {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                 sk_.data());
        }
        // The length is given because signature bytes may include zeros.
        std::string sig_s(reinterpret_cast<char*>(sig), 64);
        unsigned char global[64];
        // Covers the comment's text without its "trusted comment: " label or line end; a verifier
        // must join the same bytes.
        std::string signed_part = sig_s + trusted;
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()),
                             signed_part.size(), sk_.data());
        std::string file = "untrusted comment: signature from test key\n" +
                           b64(std::string(prehash ? "ED" : "Ed") + bytes(id_) + sig_s) +
                           "\ntrusted comment: " + trusted + "\n" +
                           b64(std::string(reinterpret_cast<char*>(global), 64)) + "\n";
        return b64(file);
    }

    static std::string b64(const std::string& s) {
        return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }
    // A file's line with its line end, or a whole file.
    static std::string unb64(std::string s) {
        while (s.ends_with('\n')) s.pop_back();
        auto bytes = base64_decode(s, Base64Padding::Optional);
        // Throws, so a test that cut a file at the wrong place stops here and doesn't go on with
        // empty data.
        if (!bytes) throw std::runtime_error("not base64: " + s);
        return std::string(bytes->begin(), bytes->end());
    }

private:
    template <std::size_t N>
    static std::string bytes(const std::array<unsigned char, N>& a) {
        // The explicit size keeps zero bytes in a key or id.
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
    std::array<unsigned char, 8> id_{};
};

}  // namespace moriv::test
