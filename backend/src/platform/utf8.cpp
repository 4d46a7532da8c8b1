#include "platform/utf8.hpp"

#include <cstdint>

namespace moriv::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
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

bool is_valid_utf8(std::string_view bytes) {
    std::string out;
    decode_into(bytes, out, false);
    return out.size() == bytes.size() && out == bytes;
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

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t w = whitespace_at(text, start);
        if (!w) break;
        start += w;
    }
    std::size_t end = start, i = start;
    while (i < text.size()) {
        std::size_t w = whitespace_at(text, i);
        if (w) {
            i += w;
        } else {
            i += char_len(text, i);
            end = i;
        }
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

}  // namespace moriv::platform
