// Numbers and hex read from text and hex written: the edges every caller relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/number_text.hpp"
#include "support/comma_locale.hpp"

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

// What the window's style, JSON and scripts get: a '.' for the decimal point under any locale,
// and text that reads back as the same number.
TEST(NumberText, FractionsKeepTheirPointUnderADecimalCommaLocale) {
    test::CommaLocale comma;
    if (!comma.usable()) GTEST_SKIP() << "no " << test::CommaLocale::kName << " locale on this machine";
    ASSERT_TRUE(comma.enter());
    // The locale is really in force: printf writes a comma, which CSS does not read.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.3f", 0.5);
    ASSERT_STREQ(printed, "0,500");

    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.5, 3, "0.500"},
        {1.0, 3, "1.000"},
        {128 / 255.0, 3, "0.502"},
        {0.0005, 3, "0.001"},  // rounded half up at the last digit kept
        {-1.25, 2, "-1.25"},
        {-0.0001, 3, "0.000"},  // no "-0.000"
        {1234567.891, 1, "1234567.9"},
        {2.5, 0, "2"},  // no point without decimals (ties to even)
        {std::numeric_limits<double>::infinity(), 2, "0.00"},
    };
    for (const auto& c : cases) {
        auto text = platform::format_number(c.value, c.decimals);
        EXPECT_EQ(text, c.text) << c.value;
        auto back = platform::parse_number<double>(text);
        ASSERT_TRUE(back.has_value()) << text;
        if (std::isfinite(c.value)) {
            EXPECT_NEAR(*back, c.value, 0.5 * std::pow(10.0, -c.decimals)) << text;
        }
    }
    // The reader takes the C form only, under this locale too.
    for (std::string bad : {"0,5", "", "-", "1e3", "inf", "nan", " 1.5", "1.5 ", "+1.5", "0x1p3"})
        EXPECT_EQ(platform::parse_number<double>(bad), std::nullopt) << bad;
    EXPECT_EQ(platform::parse_number<double>("-12.5"), -12.5);
    EXPECT_EQ(platform::parse_number<double>("3"), 3.0);
}
