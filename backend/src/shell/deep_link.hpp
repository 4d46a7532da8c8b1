#pragma once
// The program's own link scheme: a start with one link of it as the sole argument hands that
// link to the pages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/event.hpp"

namespace moriv::shell {

inline constexpr const char* kDeepLinkScheme = "moriv";
namespace events {
// A link of our scheme for the page (a list of one).
struct DeepLinkOpened {
    std::vector<std::string> urls;
};
MORIV_EVENT(DeepLinkOpened, "deep-link://new-url", &DeepLinkOpened::urls)
// A folder a later start named, as its file: URL (a list of one). Not a deep link: the start link
// goes to the first page that listens for links, which must stay the sign-in's.
struct FolderHandedOver {
    std::vector<std::string> urls;
};
MORIV_EVENT(FolderHandedOver, "workspace://open-folder", &FolderHandedOver::urls)
}  // namespace events
inline constexpr std::string_view kDeepLinkEvent = event_name<events::DeepLinkOpened>();

// `args` without the program name. The link when there is exactly one argument and it is a URL
// of one of `schemes` (compared without case); nothing otherwise.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes = {kDeepLinkScheme});

}  // namespace moriv::shell
