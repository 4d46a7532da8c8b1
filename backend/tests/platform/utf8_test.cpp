// Decoding of text that arrives in pieces, and Unicode whitespace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.hpp"

using namespace moriv;
using platform::Utf8StreamDecoder;

namespace {
const std::string FFFD = "\xEF\xBF\xBD";
}

TEST(Utf8StreamDecoderTest, CharactersSplitAcrossReadsArriveWhole) {
    // Every split point of texts with 2-, 3- and 4-byte characters: the joined output is the input.
    const std::vector<std::string> texts = {"h\xC3\xA9llo", "\xE2\x82\xAC 5", "a\xF0\x9F\x98\x80z",
                                            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"};
    for (const auto& text : texts) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            Utf8StreamDecoder d;
            std::string a = d.decode(text.substr(0, cut));
            std::string b = d.decode(text.substr(cut));
            EXPECT_TRUE(platform::is_valid_utf8(a)) << cut;
            EXPECT_EQ(a + b + d.finish(), text) << "cut at " << cut;
        }
    }
    // One byte per read.
    Utf8StreamDecoder d;
    std::string out;
    for (char c : std::string("\xF0\x9F\x98\x80\xE2\x82\xAC")) out += d.decode(std::string(1, c));
    EXPECT_EQ(out, "\xF0\x9F\x98\x80\xE2\x82\xAC");
    EXPECT_EQ(d.pending(), 0u);
}

TEST(Utf8StreamDecoderTest, OnlyInvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::vector<std::string> chunks;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"a\xFFz"}, "a" + FFFD + "z"},
        {{"\xC0\xAF"}, FFFD + FFFD},                           // overlong
        {{"\xED\xA0\x80"}, FFFD + FFFD + FFFD},                // surrogate
        {{"\xE2\x82"}, FFFD},                                  // cut short by the end of the stream
        {{"\xE2\x82", "x"}, FFFD + "x"},                       // a carried start that the next read breaks
        {{"\xF0\x9F", "\x98", "\x80!"}, "\xF0\x9F\x98\x80!"},  // completed over three reads
        {{"\x80\x80"}, FFFD + FFFD},                           // stray continuation bytes
        {{"\xF4\x90\x80\x80"}, FFFD + FFFD + FFFD + FFFD},     // above U+10FFFF
        {{"ok\xE2", ""}, "ok" + FFFD},                         // an empty read changes nothing
    };
    for (const auto& c : cases) {
        Utf8StreamDecoder d;
        std::string out;
        for (const auto& ch : c.chunks) out += d.decode(ch);
        out += d.finish();
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(platform::decode_utf8_lossy("x\xE2\x82"), "x" + FFFD);
    EXPECT_FALSE(platform::is_valid_utf8("\xE2\x82"));
    EXPECT_TRUE(platform::is_valid_utf8("\xE2\x82\xAC"));
}

TEST(UnicodeWhitespaceTest, TrimAndSplit) {
    EXPECT_EQ(platform::trim_unicode_whitespace("\t\xE3\x80\x80 claude \xC2\xA0\n"), "claude");
    EXPECT_EQ(platform::trim_unicode_whitespace("\xE2\x80\x83"), "");
    auto words = platform::split_unicode_whitespace("a\xE2\x80\xA8  b\xC3\xA9\tc");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1], "b\xC3\xA9");
}

TEST(Utf8, ValidationMatchesTheStandard) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    std::vector<Case> cases = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC3", false},
        {"\xC0\xAF", false},
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xFF", false},
        {"a\x80", false},
        {std::string("\0", 1), true},
        {"\xC2\x80", true},           // U+0080, the first two-byte character
        {"\xC1\xBF", false},          // U+007F over-long
        {"\xE0\xA0\x80", true},       // U+0800
        {"\xE0\x9F\xBF", false},      // U+07FF over-long
        {"\xED\x9F\xBF", true},       // U+D7FF, just below the surrogates
        {"\xED\xBF\xBF", false},      // a low surrogate
        {"\xEE\x80\x80", true},       // U+E000, just above them
        {"\xEF\xBF\xBF", true},       // U+FFFF
        {"\xF0\x90\x80\x80", true},   // U+10000
        {"\xF0\x8F\xBF\xBF", false},  // U+FFFF over-long
        {"\xF0\x9F\x98", false},      // a four-byte character cut short
        {"\xC3\xA9\xC3", false},      // cut short after a whole one
        {"\xF5\x80\x80\x80", false},  // no lead byte past F4
        {"\xF8\x88\x80\x80\x80", false},
        {"\xA9", false},  // a continuation byte alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8Text, LossyDecodingReplacesEachMaximalInvalidSequence) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"привет", "привет"},
        {"\xff", R},
        {"a\xE2\x82", "a" + R},  // a truncated three-byte sequence: one replacement
        {"\xE2\x82"
         "b",
         R + "b"},
        {"\xC0\xAF", R + R},                       // an over-long form: two
        {"\xED\xA0\x80", R + R + R},               // an encoded surrogate: three
        {"\xF4\x90\x80\x80", R + R + R + R},       // beyond U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a four-byte character stays
        {"x\x80y", "x" + R + "y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::decode_utf8_lossy(c.in), c.out) << c.in;
        EXPECT_TRUE(platform::is_valid_utf8(platform::decode_utf8_lossy(c.in)));
        EXPECT_EQ(platform::is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Utf8Text, TrimsUnicodeWhiteSpace) {
    struct Case {
        std::string in, both, end;
    } cases[] = {
        {"  a b \n", "a b", "  a b"},
        {" M file\n", "M file", " M file"},
        {"\t\v\f\r\n", "", ""},
        {"\u00A0\u3000x\u2028\u0085", "x", "\u00A0\u3000x"},
        {"\u200Bx", "\u200Bx", "\u200Bx"},  // a zero-width space is not White_Space
        {"x\u200B", "x\u200B", "x\u200B"},
        {"x\u2085", "x\u2085", "x\u2085"},  // ends in NEL's last byte, but is a digit
        {"\u2005x\u2005", "x", "\u2005x"},
        {"\u00E9\u00A0", "\u00E9", "\u00E9"},
        {"\U0001F600 ", "\U0001F600", "\U0001F600"},
        {" \u2029 \u3000", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::trim_unicode_whitespace(c.in), c.both) << c.in;
        EXPECT_EQ(platform::trim_unicode_whitespace(c.in, platform::Trim::End), c.end) << c.in;
    }
}

TEST(Utf8Text, UnicodeLowerCase) {
    EXPECT_EQ(platform::unicode_lower("MD"), "md");
    EXPECT_EQ(platform::unicode_lower("ФАЙЛ"), "файл");
    EXPECT_EQ(platform::unicode_lower("ÄÖÜ-Σ"), "äöü-σ");
    EXPECT_EQ(platform::unicode_lower("tsx"), "tsx");
}

// The check agrees with the platform's decoder (valid exactly when decoding changes nothing) on
// every sequence of up to three bytes, on four-byte ones around each lead byte's limits, and with
// the sequence at each place around the eight-byte steps it skips ASCII by.
TEST(Utf8Text, ValidUtf8AgreesWithTheDecoder) {
    auto agree = [](const std::string& s) {
        return platform::is_valid_utf8(s) == (platform::decode_utf8_lossy(s) == s);
    };
    std::string s(3, '\0');
    for (int a = 0; a < 256; ++a) {
        s.assign(1, static_cast<char>(a));
        ASSERT_TRUE(agree(s)) << a;
        for (int b = 0; b < 256; ++b) {
            s.assign({static_cast<char>(a), static_cast<char>(b)});
            ASSERT_TRUE(agree(s)) << a << ' ' << b;
            if (a < 0xC0) continue;  // no lead byte: two bytes settle it
            for (int c = 0; c < 256; ++c) {
                s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                ASSERT_TRUE(agree(s)) << a << ' ' << b << ' ' << c;
            }
        }
    }
    const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int a = 0xF0; a <= 0xFF; ++a)
        for (int b : edges)
            for (int c : edges)
                for (int d : edges) {
                    s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
                    ASSERT_TRUE(agree(s)) << a << ' ' << b << ' ' << c << ' ' << d;
                }
    const std::string inner[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF",
                                 "\xE2\x82", "\x80",         "\xC0\xAF"};
    for (const auto& part : inner)
        for (std::size_t before = 0; before <= 17; ++before)
            for (std::size_t after : {0, 1, 7, 8, 9}) {
                std::string t = std::string(before, 'a') + part + std::string(after, 'b');
                ASSERT_TRUE(agree(t)) << before << ' ' << after;
            }
    EXPECT_TRUE(platform::is_valid_utf8(std::string("a\0b", 3)));
}
