// Numbers and hex read from text and hex written: the edges every caller relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/number_text.hpp"

using namespace moriv;

TEST(NumberText, DecimalTakesTheWholeTextOrNothing) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> u32;
        std::optional<int> i32;
    };
    const std::vector<Case> cases = {
        {"0", 0, 0},
        {"42", 42, 42},
        {"007", 7, 7},
        {"4294967295", 4294967295u, std::nullopt},  // the largest u32; past int
        {"4294967296", std::nullopt, std::nullopt},
        {"2147483647", 2147483647u, 2147483647},
        {"2147483648", 2147483648u, std::nullopt},
        {"-1", std::nullopt, -1},  // a sign only where the type has one
        {"-2147483648", std::nullopt, -2147483647 - 1},
        {"-", std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1\n", std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"\xD9\xA3", std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT THREE is no digit here
        {std::string("1\0", 2), std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::parse_number<std::uint32_t>(c.text), c.u32) << c.text;
        EXPECT_EQ(platform::parse_number<int>(c.text), c.i32) << c.text;
    }
    EXPECT_EQ(platform::parse_number<std::uint8_t>("255"), 255);
    EXPECT_EQ(platform::parse_number<std::uint8_t>("256"), std::nullopt);
    EXPECT_EQ(platform::parse_number<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(platform::parse_number<std::uint64_t>("18446744073709551616"), std::nullopt);
}

TEST(NumberText, HexTakesEitherCaseAndNoPrefix) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"00e9", 0xE9},
        {"D800", 0xD800},
        {"dBfF", 0xDBFF},
        {"ffff", 0xFFFF},
        {"10000", std::nullopt},  // past the type
        {"fg", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"0x1", std::nullopt},
        {" a", std::nullopt},
        {"a ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parse_hex<std::uint16_t>(c.text), c.value) << c.text;
    // Every byte's two digits read back, in both cases.
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t byte[] = {static_cast<std::uint8_t>(b)};
        for (auto letters : {platform::HexCase::Lower, platform::HexCase::Upper})
            ASSERT_EQ(platform::parse_hex<std::uint8_t>(platform::hex_encode(byte, letters)), b) << b;
    }
}

TEST(NumberText, HexWritesTwoDigitsAByte) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x12};
    EXPECT_EQ(platform::hex_encode(bytes), "000fa0ff12");
    EXPECT_EQ(platform::hex_encode(bytes, platform::HexCase::Upper), "000FA0FF12");
    EXPECT_EQ(platform::hex_encode({}), "");
}
