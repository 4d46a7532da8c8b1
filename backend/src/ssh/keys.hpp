#pragma once
// Private key files, read and decoded off the session's owner (an encrypted OpenSSH key takes
// about a tenth of a second to decode). The texts say what is wrong with the file.
#include <expected>
#include <string>
#include <string_view>

#include "ssh/secret.hpp"

struct ssh_key_struct;

namespace moriv::ssh {

class PrivateKey {
public:
    explicit PrivateKey(ssh_key_struct* k) : key_(k) {}
    PrivateKey(PrivateKey&& o) noexcept : key_(std::exchange(o.key_, nullptr)) {}
    PrivateKey& operator=(PrivateKey&&) = delete;
    PrivateKey(const PrivateKey&) = delete;
    ~PrivateKey();
    ssh_key_struct* get() const { return key_; }

private:
    ssh_key_struct* key_;
};

// The failure of an encrypted key loaded without a passphrase: the page asks for one on it.
inline constexpr std::string_view kPassphraseNeeded = "the key is encrypted and no passphrase was given";

// The key in the file at `path`, decrypted with the passphrase when one is given. An encrypted key
// without a passphrase fails at once; nothing ever prompts for one.
std::expected<PrivateKey, std::string> load_private_key(const std::string& path, const Secret* passphrase);

}  // namespace moriv::ssh
