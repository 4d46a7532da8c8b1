/*
 * Checks, trims and lower-cases UTF-8 text working directly on its bytes. The validity check
 * accepts any input, while trimming and lower-casing do no checking of their own and expect text
 * that has passed it. Trimming returns a view into the caller's text; lower-casing and lossy
 * decoding return new strings.
 */
#include "filesystem/text.hpp"

#include <cstdint>
#include <cstring>

#include "platform/char_case.hpp"
#include "platform/utf8.hpp"

namespace moriv {
namespace {

// Length of the White_Space character that ends at `end` (exclusive), or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
    // Entries are two or three bytes long; the one-byte characters are tested apart.
    // white_space_at relies on three being the longest.
    static constexpr std::string_view multi[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    if (end == 0) return 0;
    char c = s[end - 1];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto w : multi) {
        if (end >= w.size() && s.substr(end - w.size(), w.size()) == w) return w.size();
    }
    return 0;
}

// Finds a character by its end: it tries each possible length and asks what ends there. The
// lengths must be equal, or a match could begin before `start`.
std::size_t white_space_at(std::string_view s, std::size_t start) {
    for (std::size_t len = 1; len <= 3 && start + len <= s.size(); ++len) {
        if (white_space_before(s, start + len) == len) return len;
    }
    return 0;
}

}  // namespace

// The platform's decoder's rules (no over-long forms, surrogates or code points past U+10FFFF),
// without writing out a copy: for a 1 MiB file that copy's fresh pages cost more than the check.
bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: source text is mostly ASCII.
        for (std::uint64_t word; i + 8 <= n; i += 8) {
            // memcpy because p + i need not be aligned for a 64-bit read. The mask tests the top
            // bit of each byte, so byte order does not matter.
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080u) break;
        }
        if (i == n) break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
        // C0 and C1 could only begin over-long forms, and F5 upwards would pass U+10FFFF. These
        // and stray continuation bytes end in the last branch.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            // E0 A0 80 is U+0800, the first code point that needs three bytes; ED A0 80 would be
            // U+D800, the first surrogate.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte
            // range.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The length is tested first, so a character cut off at the end of the input is refused
        // before the missing bytes are read.
        if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) { return platform::decode_utf8_lossy(bytes); }

// Trims the end first and then never moves `start` past it, so text of white space alone gives an
// empty view. The view is valid only as long as the caller's bytes.
std::string_view trim_white_space(std::string_view text, Trim how) {
    std::size_t end = text.size();
    while (std::size_t n = white_space_before(text, end)) end -= n;
    std::size_t start = 0;
    if (how == Trim::Both) {
        while (start < end) {
            std::size_t n = white_space_at(text, start);
            if (n == 0) break;
            start += n;
        }
    }
    return text.substr(start, end - start);
}

// Decodes each character, maps it and encodes it again, since the mapping can change its length.
// For C3 89 the code point is 0xC9, its lower case is 0xE9, and C3 A9 is written.
std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[k])); };
        std::uint32_t c = b(i);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the reads below inside the text when the last character is cut short.
        if (i + len > text.size()) len = text.size() - i;
        if (len == 2) c = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        else if (len == 3) c = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        else if (len == 4)
            c = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
        i += len;
        std::uint32_t l = platform::lower_code_point(c);
        if (l < 0x80) {
            out += static_cast<char>(l);
        } else if (l < 0x800) {
            out += static_cast<char>(0xC0 | (l >> 6));
            out += static_cast<char>(0x80 | (l & 0x3F));
        } else if (l < 0x10000) {
            out += static_cast<char>(0xE0 | (l >> 12));
            out += static_cast<char>(0x80 | ((l >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (l & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (l >> 18));
            out += static_cast<char>(0x80 | ((l >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((l >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (l & 0x3F));
        }
    }
    return out;
}

}  // namespace moriv
