#include "platform/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "platform/char_case.hpp"

namespace moriv::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What a lead byte starts: the sequence's length (0 for none) and the range its second byte must
// be in, which rules out over-long forms, surrogates and code points past U+10FFFF.
struct Lead {
    std::size_t len;
    std::uint8_t lo, hi;
};

constexpr Lead lead_of(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

// Decodes `in`, appending to `out`. With `carry`, returns the number of bytes at the end that
// start a sequence the input ends too early to finish; those are left undecoded.
std::size_t decode_into(std::string_view in, std::string& out, bool carry) {
    out.reserve(out.size() + in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        auto b = static_cast<std::uint8_t>(in[i]);
        if (b < 0x80) {
            std::size_t j = i + 1;
            while (j < n && static_cast<std::uint8_t>(in[j]) < 0x80) ++j;
            out.append(in.substr(i, j - i));
            i = j;
            continue;
        }
        const auto [len, lo, hi] = lead_of(b);
        if (len == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        bool bad = false;
        for (; k < len; ++k) {
            if (i + k >= n) break;
            auto c = static_cast<std::uint8_t>(in[i + k]);
            bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!ok) {
                bad = true;
                break;
            }
        }
        if (k == len) {
            out.append(in.substr(i, len));
            i += len;
        } else if (!bad && carry) {
            return n - i;  // a valid beginning cut short by the end of the chunk
        } else {
            out.append(kReplacement);  // the maximal subpart seen so far
            i += k;
        }
    }
    return 0;
}

// Byte length of the white-space character at `i`, or 0.
std::size_t whitespace_at(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<std::uint8_t>(s[i + k]) : 0; };
    std::uint8_t b = at(0);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
    if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
    if (b == 0xE2 && at(1) == 0x80) {
        std::uint8_t c = at(2);
        if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
    }
    if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
    if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the character starting at `i` (valid UTF-8 assumed; 1 on a stray byte).
std::size_t char_len(std::string_view s, std::size_t i) {
    auto b = static_cast<std::uint8_t>(s[i]);
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return i + len <= s.size() ? len : 1;
}

}  // namespace

std::string Utf8StreamDecoder::decode(std::string_view chunk) {
    std::string out;
    if (pending_.empty()) {
        std::size_t keep = decode_into(chunk, out, true);
        pending_.assign(chunk.substr(chunk.size() - keep));
        return out;
    }
    std::string joined = std::move(pending_);
    joined.append(chunk);
    std::size_t keep = decode_into(joined, out, true);
    pending_ = joined.substr(joined.size() - keep);
    return out;
}

std::string Utf8StreamDecoder::finish() {
    std::string out;
    decode_into(pending_, out, false);
    pending_.clear();
    return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    decode_into(bytes, out, false);
    return out;
}

// The decoder's rules without writing out a copy: for a 1 MiB file that copy's fresh pages cost
// more than the check.
bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: source text is mostly ASCII.
        for (std::uint64_t word; i + 8 <= n; i += 8) {
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080u) break;
        }
        if (i == n) break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const auto [len, lo, hi] = lead_of(b);
        if (len == 0 || n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7f) return true;
        if (b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return true;
    }
    return false;
}

std::string printable_text(std::string_view bytes) {
    std::string text = decode_utf8_lossy(bytes);
    if (!has_control_character(text)) return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7f) {
            out += "\xEF\xBF\xBD";
        } else if (b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string_view trim_unicode_whitespace(std::string_view text, Trim how) {
    std::size_t start = 0, end = text.size();
    if (how == Trim::Both)
        while (std::size_t w = whitespace_at(text, start)) start += w;
    // From the end backwards, so that a long text with a short tail is not read through.
    while (end > start) {
        std::size_t last = end - 1;
        while (last > start && end - last < 4 && (static_cast<std::uint8_t>(text[last]) & 0xC0) == 0x80) --last;
        std::size_t w = whitespace_at(text, last);
        if (w == 0 || last + w != end) break;
        end = last;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0, word = std::string_view::npos;
    while (i < text.size()) {
        std::size_t w = whitespace_at(text, i);
        if (w) {
            if (word != std::string_view::npos) words.push_back(text.substr(word, i - word));
            word = std::string_view::npos;
            i += w;
        } else {
            if (word == std::string_view::npos) word = i;
            i += char_len(text, i);
        }
    }
    if (word != std::string_view::npos) words.push_back(text.substr(word));
    return words;
}

std::size_t utf16_length(std::string_view utf8) {
    auto units = [](unsigned char c) {
        // one unit per character start, and a second for characters beyond the basic plane
        return static_cast<std::size_t>((c & 0xC0) != 0x80) + static_cast<std::size_t>(c >= 0xF0);
    };
    std::size_t n = 0, i = 0;
    const std::size_t size = utf8.size();
    // Eight ASCII bytes at a time are eight units: most output is ASCII.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + i, 8);
        if (!(word & kHigh)) {
            n += 8;
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) n += units(static_cast<unsigned char>(utf8[i + k]));
    }
    for (; i < size; ++i) n += units(static_cast<unsigned char>(utf8[i]));
    return n;
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[k])); };
        std::uint32_t c = b(i);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + len > text.size()) len = text.size() - i;
        if (len == 2) c = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        else if (len == 3) c = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        else if (len == 4)
            c = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
        i += len;
        std::uint32_t l = lower_code_point(c);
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

}  // namespace moriv::platform
