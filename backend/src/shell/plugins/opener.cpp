// plugin:shell — opening a web address in the user's browser; nothing else of that plugin.
#include <gio/gio.h>
#include "shell/plugins/plugins.hpp"

namespace moriv::shell {

namespace {

// Only web addresses leave for the system browser; a page must not open local files or
// hand arbitrary schemes to other programs.
bool is_web_address(const std::string& address) {
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const char* host = g_uri_get_host(uri);
    bool ok = (scheme == "http" || scheme == "https") && host && *host;
    g_uri_unref(uri);
    return ok;
}

// An absent address is the empty one, which is refused like any other that is not http(s).
MessageResult<void> open(Arg<"path", std::optional<std::string>> path) {
    const std::string address = path->value_or("");
    if (!is_web_address(address)) return std::unexpected(std::string("only http and https addresses can be opened"));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "cannot open the address";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    return {};
}

}  // namespace

void register_opener_commands(CommandRegistry& r) { r.add("plugin:shell|open", Runs::Main, &open); }

}  // namespace moriv::shell
