#pragma once
// The program's own link scheme: a start with one link of it as the sole argument hands that
// link to the pages.
#include <optional>
#include <string>
#include <vector>

namespace moriv::shell {

inline constexpr const char* kDeepLinkScheme = "moriv";
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// `args` without the program name. The link when there is exactly one argument and it is a URL
// of one of `schemes` (compared without case); nothing otherwise.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes = {kDeepLinkScheme});

}  // namespace moriv::shell
