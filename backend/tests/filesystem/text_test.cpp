#include <gtest/gtest.h>

#include "filesystem/text.hpp"
#include "platform/utf8.hpp"

using namespace moriv;

TEST(Text, LossyDecodingReplacesEachMaximalInvalidSequence) {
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
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Text, TrimsUnicodeWhiteSpace) {
    struct Case {
        std::string in, both, end;
    } cases[] = {
        {"  a b \n", "a b", "  a b"},
        {" M file\n", "M file", " M file"},
        {"\t\v\f\r\n", "", ""},
        {"\u00A0\u3000x\u2028\u0085", "x", "\u00A0\u3000x"},
        {"\u200Bx", "\u200Bx", "\u200Bx"},  // a zero-width space is not White_Space
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.in), c.both) << c.in;
        EXPECT_EQ(trim_white_space(c.in, Trim::End), c.end) << c.in;
    }
}

TEST(Text, UnicodeLowerCase) {
    EXPECT_EQ(unicode_lower("MD"), "md");
    EXPECT_EQ(unicode_lower("ФАЙЛ"), "файл");
    EXPECT_EQ(unicode_lower("ÄÖÜ-Σ"), "äöü-σ");
    EXPECT_EQ(unicode_lower("tsx"), "tsx");
}

// The check agrees with the platform's decoder (valid exactly when decoding changes nothing) on
// every sequence of up to three bytes, on four-byte ones around each lead byte's limits, and with
// the sequence at each place around the eight-byte steps it skips ASCII by.
TEST(Text, ValidUtf8AgreesWithTheDecoder) {
    auto agree = [](const std::string& s) { return is_valid_utf8(s) == (platform::decode_utf8_lossy(s) == s); };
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
    EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
}
