// Base64 both ways, with the padding each caller needs, and what each form refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/base64.hpp"

namespace moriv {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::optional<std::string> decoded(std::string_view text, Base64Padding padding) {
    auto bytes = base64_decode(text, padding);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, RoundTripsWithAndWithoutPadding) {
    struct Case {
        std::string bytes, padded, unpadded;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+", "AP/+"},  // the standard alphabet, not the URL-safe one
        {"\xfb\xef", "++8=", "++8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(bytes_of(c.bytes)), c.padded);
        EXPECT_EQ(base64_encode(bytes_of(c.bytes), false), c.unpadded);
        EXPECT_EQ(decoded(c.padded, Base64Padding::Required), c.bytes) << c.padded;
        EXPECT_EQ(decoded(c.padded, Base64Padding::Optional), c.bytes) << c.padded;
        EXPECT_EQ(decoded(c.unpadded, Base64Padding::Optional), c.bytes) << c.unpadded;
    }
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(decoded(base64_encode(bytes_of(all)), Base64Padding::Required), all);
}

TEST(Base64, RefusesWhatIsNotBase64InItsForm) {
    struct Case {
        std::string text;
        bool required, optional;  // taken with that padding rule
    };
    const std::vector<Case> cases = {
        {"Zg", false, true},                                  // padding left out
        {"Zm8", false, true},          {"Zg=", false, true},  // part of the padding
        {"Zm9v==", false, true},  // padding where none is due, as the updater has always taken it
        {"Zg===", false, false},  // more '=' than any group has
        {"Zm9v=", false, true},        {"=", false, true},
        {"Z", false, false},                                         // six bits make no byte
        {"Zm9vY", false, false},       {"Zh==", false, false},       // bits past the last byte that are not zero
        {"Zm9=", false, false},        {"Zg==Zg==", false, false},   // padding inside
        {"Z=g=", false, false},        {"Zm9v YmFy", false, false},  // white space is the caller's to strip
        {"Zm9vYmFy\n", false, false},  {" Zm9v", false, false},
        {"Zm9v\tYmFy", false, false},  {"Zm-_", false, false},  // the URL-safe alphabet
        {"Zm9v!", false, false},       {"@@@@", false, false},
        {"not base64!", false, false}, {std::string("Zm9v\0", 5), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_decode(c.text, Base64Padding::Required).has_value(), c.required) << c.text;
        EXPECT_EQ(base64_decode(c.text, Base64Padding::Optional).has_value(), c.optional) << c.text;
    }
}

}  // namespace
}  // namespace moriv
