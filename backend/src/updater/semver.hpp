#pragma once
// Semantic versions (2.0.0 ordering): numeric core, pre-release lower than its release, build
// metadata ignored.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::updater {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers, empty for a release
    std::string build;

    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// A leading "v" is allowed, as release tags often carry one.
std::optional<Version> parse_version(std::string_view text);

}  // namespace moriv::updater
