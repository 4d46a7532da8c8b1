/*
 * Chooses the origin the application's pages load from, and ties addresses and scripts to an
 * origin. page_origin takes the development server from the environment only if the build allows
 * it and loopback_dev_origin accepts the address; otherwise it falls back to kAppOrigin.
 * user_script_pattern loses the port, and the check only_at_origin puts before a script tells
 * ports apart again.
 */
#include "shell/page_origin.hpp"

#include <spdlog/spdlog.h>

#include "lib/json.hpp"
#include "platform/number_text.hpp"
#include "shell/context.hpp"

namespace moriv::shell {

namespace {

bool is_loopback_v4(std::string_view host) {
    int parts = 0;
    while (true) {
        auto dot = host.find('.');
        std::string_view part = host.substr(0, dot);
        auto value = platform::parse_number<unsigned>(part);
        if (!value || part.size() > 3 || *value > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

}  // namespace

std::optional<std::string> loopback_dev_origin(std::string_view url) {
    std::string_view scheme;
    for (std::string_view s : {"http://", "https://"})
        if (url.starts_with(s)) scheme = s;
    if (scheme.empty()) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view tail = rest.substr(authority.size());
    if (!tail.empty() && tail != "/") return std::nullopt;  // the pages' paths are the app's own
    // The last colon, since an IPv6 host has its own: "[::1]:3000" splits into "[::1]" and "3000".
    auto colon = authority.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    auto port_number = platform::parse_number<unsigned>(port);
    if (!port_number || port.size() > 5 || *port_number == 0 || *port_number > 65535) return std::nullopt;
    if (host != "[::1]" && !is_loopback_v4(host)) return std::nullopt;
    return std::string(scheme) + std::string(authority);
}

bool shows_origin(std::string_view uri, std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

std::string user_script_pattern(std::string_view origin) {
    auto host = origin.find("://");
    auto port = origin.rfind(':');
    if (host != std::string_view::npos && port > host + 2 &&
        origin.substr(port + 1).find_first_of("]/") == std::string_view::npos)
        origin = origin.substr(0, port);
    return std::string(origin) + "/*";
}

// The if governs one statement, so script has to be a single one, as the bridge's function call
// is.
std::string only_at_origin(std::string_view origin, const std::string& script) {
    return "if (location.origin === " + Json(std::string(origin)).dump() + ") " + script;
}

bool dev_server_built_in() {
#if !defined(NDEBUG) || defined(MORIV_DEV_SERVER)
    return true;
#else
    return false;
#endif
}

std::string page_origin() {
    const char* url = std::getenv("MORIV_DEV_SERVER_URL");
    if (!url || !*url) return kAppOrigin;
    if (!dev_server_built_in()) {
        spdlog::warn("MORIV_DEV_SERVER_URL is ignored: this build loads only its own pages");
        return kAppOrigin;
    }
    auto origin = loopback_dev_origin(url);
    if (!origin) {
        spdlog::warn("MORIV_DEV_SERVER_URL is ignored: {} is no http address on this machine with a port", url);
        return kAppOrigin;
    }
    spdlog::warn("the pages come from the development server at {}", *origin);
    return *origin;
}

}  // namespace moriv::shell
