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
