#pragma once
// Numbers written as text: the one reader of decimal and hex digits (std::from_chars, so no
// locale, blanks or prefixes), and the one writer of hex and of decimal fractions. GTK sets the
// process locale from the environment, so printf's %f writes "0,500" under ru_RU: anything a
// program parses (CSS, JSON, scripts) is written here instead.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace moriv::platform {

// The whole text as a number: digits of `base` only, with a leading '-' for a signed type and
// nothing else (no '+', white space, "0x" or anything after). None when it is empty, holds
// anything more, or does not fit in T.
template <std::integral T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// A decimal fraction in the C locale's form ("-1.25", "0.5"): digits, one '.', and nothing else;
// no exponent, "inf" or "nan". None for anything else.
template <std::floating_point T>
std::optional<T> parse_number(std::string_view text) {
    if (text.empty() || text.find_first_not_of("-.0123456789") != std::string_view::npos) return std::nullopt;
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// `value` with exactly `decimals` digits after a '.' (none and no '.' for 0), whatever the
// process locale: 0.5 with 3 is "0.500". Not finite values are written as 0.
std::string format_number(double value, int decimals);

// Hex digits in either case, as parse_number reads them.
template <std::unsigned_integral T>
std::optional<T> parse_hex(std::string_view text) {
    return parse_number<T>(text, 16);
}

enum class HexCase { Lower, Upper };

// Two hex digits a byte, most significant first.
std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower);

}  // namespace moriv::platform
