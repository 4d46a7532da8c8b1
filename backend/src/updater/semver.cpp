/*
 * Parses semantic versions strictly and puts them in order. parse_version peels the text from the
 * right, first the build metadata, then the pre-release, and then expects exactly three numbers.
 * The comparison relies on identifiers having passed that parser, above all on numeric ones having
 * no leading zero.
 */
#include "updater/semver.hpp"

#include <algorithm>
#include <tuple>

#include "platform/number_text.hpp"

namespace moriv::updater {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Refuses leading zeros: "0" is a number, "01" is not.
std::optional<std::uint64_t> number(std::string_view s) {
    if (s.size() > 1 && s[0] == '0') return std::nullopt;
    return platform::parse_number<std::uint64_t>(s);
}

// Splits at the dots and refuses empty parts, so "", "a..b" and "rc." all fail. With numeric_rule
// set, "rc.01" fails as well; build metadata is read without it and may hold "01".
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || !std::all_of(part.begin(), part.end(), identifier_char)) return std::nullopt;
        if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    Version v;
    // The build is cut off first because it may contain a dash: "1.0.0+a-b" has no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        if (!identifiers(build, false)) return std::nullopt;
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(text.substr(0, dot));
        if (!n) return std::nullopt;
        *fields[i] = *n;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::strong_ordering Version::operator<=>(const Version& o) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
    // True orders above false, so an empty pre-release wins: 1.0.0 is greater than 1.0.0-rc.
    if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();
    for (std::size_t i = 0; i < std::min(pre.size(), o.pre.size()); ++i) {
        const auto& a = pre[i];
        const auto& b = o.pre[i];
        const bool an = all_digits(a), bn = all_digits(b);
        if (an && bn) {
            // Without leading zeros the longer number is the larger, so "9" comes before "10", and
            // identifiers too long for an integer still compare correctly.
            if (auto c = a.size() <=> b.size(); c != 0) return c;
            if (auto c = a <=> b; c != 0) return c;
        } else if (an != bn) {
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a <=> b; c != 0) {
            return c;
        }
    }
    // When all shared identifiers are equal the longer list is greater: "rc" comes before "rc.1".
    return pre.size() <=> o.pre.size();
}

}  // namespace moriv::updater
