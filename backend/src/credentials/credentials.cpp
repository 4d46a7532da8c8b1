/*
 * Reads, writes and deletes the page's secrets behind one name check. Each handler passes the name
 * to credential_name_error first and returns its text as the error, so a refused name never
 * reaches the secret store. A write also bounds the size of the value.
 */
#include "credentials/credentials.hpp"

#include "platform/secret_store.hpp"

namespace moriv {

namespace {
constexpr std::size_t kMaxNameLength = 200;
// A session with its user record is a few kilobytes; far more is not a credential.
constexpr std::size_t kMaxValueLength = 256 * 1024;
}  // namespace

// The bare prefix is refused too, as is a name over 200 bytes; one text answers all these causes.
std::optional<std::string> credential_name_error(std::string_view name) {
    bool printable = true;
    // Bytes 0x21 to 0x7e pass, so a space, a control byte or a non-ASCII character refuses the
    // whole name.
    for (unsigned char c : name) printable = printable && c > 0x20 && c < 0x7f;
    if (!name.starts_with(kCredentialPrefix) || name.size() == kCredentialPrefix.size() ||
        name.size() > kMaxNameLength || !printable)
        return "Credential name not allowed: it must begin with \"supabase_\"";
    return std::nullopt;
}

std::expected<std::optional<std::string>, std::string> credential_read(Arg<"name", std::string> name) {
    if (auto e = credential_name_error(*name)) return std::unexpected(*e);
    return platform::secret_lookup(*name);
}

std::expected<void, std::string> credential_write(Arg<"name", std::string> name, Arg<"value", std::string> value) {
    if (auto e = credential_name_error(*name)) return std::unexpected(*e);
    // The limit itself, 262144 bytes, still passes.
    if (value->size() > kMaxValueLength) return std::unexpected(std::string("Credential too large"));
    return platform::secret_store(*name, *value);
}

std::expected<void, std::string> credential_delete(Arg<"name", std::string> name) {
    if (auto e = credential_name_error(*name)) return std::unexpected(*e);
    return platform::secret_clear(*name);
}

}  // namespace moriv
