/*
 * Two stateless writers: bytes become hex by table lookup, doubles become fixed-point text through
 * std::to_chars.
 */
#include "platform/number_text.hpp"

#include <algorithm>
#include <cmath>

namespace moriv::platform {

std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first: 0xAF gives index 10, then 15.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string format_number(double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    decimals = std::clamp(decimals, 0, 17);
    // Large enough that to_chars cannot fail, so its error goes unchecked: sign, 309 integer
    // digits, point and 17 decimals make 328.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string out(buf, r.ptr);
    // Rounded to zero from below: no "-0.000" in CSS.
    if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

}  // namespace moriv::platform
