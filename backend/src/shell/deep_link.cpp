/*
 * Picks a start link out of the command line: the sole argument's scheme is checked and lowered,
 * then compared with the accepted ones.
 */
#include "shell/deep_link.hpp"

#include <algorithm>
#include <cctype>

namespace moriv::shell {

namespace {

std::string lower(std::string s) {
    // Taken as unsigned char because tolower is undefined for negative values, which bytes above
    // 0x7f can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A scheme (a letter, then letters, digits, "+", "-", "."), a colon, and no spaces or controls.
std::optional<std::string> scheme_of(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    // Covers the whole text, not just the scheme, so "moriv:a b" is refused.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    return lower(text.substr(0, colon));
}

}  // namespace

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
    if (args.size() != 1) return std::nullopt;
    auto scheme = scheme_of(args[0]);
    if (!scheme) return std::nullopt;
    for (const auto& s : schemes)
        if (lower(s) == *scheme) return args[0];
    return std::nullopt;
}

}  // namespace moriv::shell
