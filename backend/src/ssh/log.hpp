#pragma once
// Log lines of the SSH area carry their module as target, through the process logger's sinks and
// level, so a filter or a reader can tell the connection lines from the client lines.
#include <spdlog/spdlog.h>

#include <string_view>
#include <utility>

namespace moriv::ssh {

inline constexpr std::string_view kConnectionTarget = "app_lib::ssh::connection";
inline constexpr std::string_view kClientTarget = "app_lib::ssh::client";

template <class... A>
void log(spdlog::level::level_enum level, std::string_view target, fmt::format_string<A...> text, A&&... args) {
    auto base = spdlog::default_logger();
    if (!base || !base->should_log(level)) return;
    // A clone shares the sinks; SSH lines are rare, so cloning per line costs nothing that matters.
    base->clone(std::string(target))->log(level, text, std::forward<A>(args)...);
}

}  // namespace moriv::ssh
