#pragma once
// Base64 in the standard alphabet (not the URL-safe one), by libsodium's codec: the one encoder
// and decoder of the back end.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moriv {

// What a decoder takes as the end of the text.
enum class Base64Padding {
    Required,  // the last group is filled with '=' to four characters
    Optional,  // those '=' may also be left out
};

// With the '=' padding unless `padded` is false.
std::string base64_encode(std::span<const std::uint8_t> bytes, bool padded = true);

// None for anything but base64 as `padding` allows: white space, characters outside the
// alphabet, more than two '=' or '=' anywhere but at the end, a last character whose unused
// bits are not zero, or a length no text of whole bytes has.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Padding padding);

}  // namespace moriv
