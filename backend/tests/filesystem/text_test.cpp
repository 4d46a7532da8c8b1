#include <gtest/gtest.h>

#include "filesystem/text.hpp"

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
