/*
 * Wraps libsodium's base64 codec, sizing each buffer for the worst case and then cutting it to the
 * real length.
 */
#include "lib/base64.hpp"

#include <sodium.h>

#include <cstring>

namespace moriv {

std::string base64_encode(std::span<const std::uint8_t> bytes, bool padded) {
    const int variant = padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    // The encoded length counts the closing NUL: 3 bytes need 5 places, and the string is cut to
    // 4.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Padding padding) {
    int variant = sodium_base64_VARIANT_ORIGINAL;
    if (padding == Base64Padding::Optional) {
        // Whatever padding there is goes, and the rest must then need none.
        for (int i = 0; i < 2 && text.ends_with('='); ++i) text.remove_suffix(1);
        variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    }
    // Four characters give 3 bytes; the extra 3 cover a last partial group, so "YQ" gets 3 places
    // and uses 1.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    // With no end pointer passed, libsodium fails on text it could not read to the end.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr, variant) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

}  // namespace moriv
