#include "ssh/keys.hpp"

#include <libssh/libssh.h>

#include <cerrno>
#include <cstdint>

#include "lib/app_error.hpp"
#include "lib/base64.hpp"
#include "platform/file_read.hpp"
#include "ssh/encoding.hpp"

namespace moriv::ssh {

namespace {

constexpr std::size_t kMaxKeyFile = 1 << 20;

std::string os_text(int err) { return AppError::io_message(std::error_code(err, std::generic_category())); }

// Wipes the file's text when it goes: it may hold an unencrypted key.
struct KeyText {
    std::string text;
    ~KeyText() { wipe(text); }
};

// The platform's bounded read, wiping what it copied on the way. It does not block, so a FIFO
// under a key's name is refused instead of waited on.
std::expected<void, std::string> read_key_file(const std::string& path, KeyText& out) {
    auto text = platform::read_regular_file(path, kMaxKeyFile, {.wipe = true});
    if (text) {
        out.text = std::move(*text);
        return {};
    }
    using Kind = platform::FileReadError::Kind;
    switch (text.error().kind) {
        case Kind::TooLarge: return std::unexpected("the file is too large to be a private key");
        case Kind::NotRegular:
            if (text.error().os_errno == 0) return std::unexpected("not a regular file");
            [[fallthrough]];
        case Kind::Os: break;
    }
    return std::unexpected(os_text(text.error().os_errno));
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes)
        if (s.starts_with(p)) return true;
    return false;
}

// The cipher named in an OpenSSH private key container, or none when the text is not one.
std::optional<std::string> openssh_cipher(std::string_view text) {
    constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view end = "-----END OPENSSH PRIVATE KEY-----";
    auto b = text.find(begin);
    if (b == std::string_view::npos) return std::nullopt;
    auto e = text.find(end, b);
    if (e == std::string_view::npos) return std::nullopt;
    std::string body;
    for (char c : text.substr(b + begin.size(), e - b - begin.size()))
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
    // The magic and the cipher name sit in the first few dozen bytes.
    auto bytes =
        base64_decode(std::string_view(body).substr(0, std::min<std::size_t>(body.size(), 64) & ~std::size_t{3}),
                      Base64Padding::Optional);
    wipe(body);
    constexpr std::string_view magic{"openssh-key-v1\0", 15};
    if (!bytes || bytes->size() < magic.size() + 4) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(bytes->data()), magic.size()) != magic) return std::nullopt;
    std::size_t p = magic.size();
    std::uint32_t len =
        (std::uint32_t{(*bytes)[p]} << 24) | ((*bytes)[p + 1] << 16) | ((*bytes)[p + 2] << 8) | (*bytes)[p + 3];
    p += 4;
    if (len > bytes->size() - p) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data() + p), len);
}

bool is_encrypted(std::string_view text) {
    if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos) return true;
    if (text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos) return true;
    auto cipher = openssh_cipher(text);
    return cipher && *cipher != "none";
}

}  // namespace

PrivateKey::~PrivateKey() {
    if (key_) ssh_key_free(key_);
}

std::expected<PrivateKey, std::string> load_private_key(const std::string& path, const Secret* passphrase) {
    KeyText file;
    if (auto r = read_key_file(path, file); !r) return std::unexpected(r.error());
    std::string_view text = file.text;
    auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos &&
        starts_with_any(text.substr(first), {"ssh-", "ecdsa-sha2-", "sk-ssh-", "sk-ecdsa-"}))
        return std::unexpected("the file holds a public key, not a private key");
    const bool encrypted = is_encrypted(text);
    if (encrypted && !passphrase) return std::unexpected(std::string(kPassphraseNeeded));

    ssh_key key = nullptr;
    // Never a null passphrase: the crypto library would then ask on the terminal.
    const char* pass = passphrase ? passphrase->c_str() : "";
    int rc = ssh_pki_import_privkey_base64(file.text.c_str(), pass, nullptr, nullptr, &key);
    if (rc != SSH_OK || !key) {
        if (encrypted) return std::unexpected("wrong passphrase, or the key is damaged");
        return std::unexpected("not a private key in a supported format");
    }
    return PrivateKey(key);
}

}  // namespace moriv::ssh
