#pragma once
// Where the app's own pages come from: its own scheme, or, in a development build, a Vite
// development server on this machine (MORIV_DEV_SERVER_URL), so a page change shows without
// relinking. The pages of that origin get the bridge script and its key like the app's own.
#include <optional>
#include <string>
#include <string_view>

namespace moriv::shell {

// The origin ("http://127.0.0.1:5173") of a development server address; none unless it is
// http(s) on a loopback address literal with a port and no user part.
std::optional<std::string> loopback_dev_origin(std::string_view url);

// Whether a page address is of `origin`: the origin itself or a path under it.
bool shows_origin(std::string_view uri, std::string_view origin);

// The allow-list pattern of a user script for the pages of `origin`. WebKit's patterns have no
// port, so for a development server this covers every port of its host.
std::string user_script_pattern(std::string_view origin);

// `script` run only in a document of `origin`: with the port-less pattern above, the bridge
// key must still reach no other server on the same host.
std::string only_at_origin(std::string_view origin, const std::string& script);

// True in builds that honour MORIV_DEV_SERVER_URL (debug builds, or MORIV_DEV_SERVER=ON).
bool dev_server_built_in();

// The origin of the app's pages for this run: kAppOrigin unless this build honours
// MORIV_DEV_SERVER_URL and it names a loopback development server.
std::string page_origin();

}  // namespace moriv::shell
