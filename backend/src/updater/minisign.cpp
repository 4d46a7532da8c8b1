/*
 * Reads minisign public keys and signature files and checks data against them with libsodium. Both
 * kinds of file may arrive as plain text or wrapped once more in base64; file_text removes that
 * outer layer, lines splits the result, and decode_base64 reads the binary lines inside.
 * verify_signature accepts only when the key id, the signature of the data and the global
 * signature all match. The first check that fails ends the work with its own message.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "lib/base64.hpp"

namespace moriv::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool sodium_ready() {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Base64 as the configuration and minisign files hold it: padding optional, white space around.
std::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::unexpected("libsodium failed to start");
    auto bytes = base64_decode(trim(text), Base64Padding::Optional);
    if (!bytes) return std::unexpected("invalid base64");
    return std::string(bytes->begin(), bytes->end());
}

// The text itself when it already reads as a minisign file, else its base64 decoding.
std::expected<std::string, std::string> file_text(std::string_view text, const char* what) {
    text = trim(text);
    // The prefix holds a space and a colon, which standard base64 does not use, so the two forms
    // cannot be confused.
    if (text.starts_with(kUntrusted)) return std::string(text);
    auto decoded = decode_base64(text);
    if (!decoded)
        return std::unexpected(std::string(what) + " is neither minisign text nor base64: " + decoded.error());
    return decoded;
}

// The views point into s, so its text must outlive them. Empty lines in the middle are kept, since
// callers go by position, but a final newline adds none: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        auto nl = s.find('\n');
        auto line = s.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        s.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
    auto file = file_text(text, "public key");
    if (!file) return std::unexpected(file.error());
    auto ls = lines(*file);
    if (ls.size() < 2 || !ls[0].starts_with(kUntrusted)) return std::unexpected("public key: not a minisign key file");
    auto raw = decode_base64(ls[1]);
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key, hence the
    // offsets 2 and 10 below.
    if (!raw || raw->size() != 42) return std::unexpected("public key: the key line is not 42 bytes of base64");
    // A key is marked "Ed" whichever form its signatures take; the "ED" form appears only in
    // signatures.
    if (raw->compare(0, 2, "Ed") != 0) return std::unexpected("public key: unsupported algorithm");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::expected<void, std::string> verify_signature(const PublicKey& key, std::string_view signature,
                                                  std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return std::unexpected("libsodium failed to start");
    auto file = file_text(signature, "signature");
    if (!file) return std::unexpected(file.error());
    auto ls = lines(*file);
    if (ls.size() < 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted))
        return std::unexpected("signature: not a minisign signature file");
    auto sig = decode_base64(ls[1]);
    // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature itself.
    if (!sig || sig->size() != 74) return std::unexpected("signature: the signature line is not 74 bytes of base64");
    const std::string alg = sig->substr(0, 2);
    if (alg != "Ed" && alg != "ED") return std::unexpected("signature: unsupported algorithm");
    // The id only gives a clear message when the wrong key is configured; the proof comes from the
    // two signature checks below.
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
        return std::unexpected("signature: made with another key than the configured one");
    // Points into sig, which must stay unchanged until the global signature has been checked too.
    const auto* sig64 = reinterpret_cast<const unsigned char*>(sig->data() + 10);

    int ok;
    if (alg == "ED") {
        // The largest output of crypto_generichash is 64 bytes, which is the BLAKE2b-512 digest
        // that this form signs.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
        ok = crypto_sign_verify_detached(sig64, digest, sizeof digest, key.key.data());
    } else {
        ok = crypto_sign_verify_detached(sig64, data.data(), data.size(), key.key.data());
    }
    if (ok != 0) return std::unexpected("signature: the file does not match its signature");

    // The signed comment starts after the prefix and runs to the end of the line. It is not
    // trimmed, because any byte dropped here would make the global signature fail.
    const std::string_view comment = ls[2].substr(kTrusted.size());
    auto global = decode_base64(ls[3]);
    if (!global || global->size() != 64)
        return std::unexpected("signature: the global signature is not 64 bytes of base64");
    // The global signature covers the 64 raw signature bytes followed directly by the comment,
    // without the algorithm or the key id.
    std::string signed_part(reinterpret_cast<const char*>(sig64), 64);
    signed_part.append(comment);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                    key.key.data()) != 0)
        return std::unexpected("signature: the trusted comment does not match its signature");
    return {};
}

}  // namespace moriv::updater
