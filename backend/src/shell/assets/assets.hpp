#pragma once
// What the shell needs to answer requests under the application origin from the embedded files.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/assets/asset_table.hpp"

namespace moriv::assets {

struct Asset {
    std::string bytes;
    std::string media_type;
    std::optional<std::string> csp;  // HTML only
};

// Looks the request path up with the route fallbacks (".html", "/index.html", then the start
// page); fails with "asset not found: {}".
std::expected<Asset, std::string> get_asset(const AssetTable& table, std::string_view path);

struct AssetResponse {
    int status;
    std::string content_type;
    std::string allow_origin;
    std::optional<std::string> csp;
    std::string body;
};

// Answers one request: `request_uri` is the full address, `app_origin` e.g. "moriv-app://localhost".
AssetResponse serve_request(const AssetTable& table, std::string_view request_uri, std::string_view app_origin);

// Defined by the source that the build generates from the front end's dist folder.
const AssetTable& embedded_table();

// Helpers of the lookup, exposed for their own tests.
std::string percent_decode_lossy(std::string_view s);
std::string asset_key(std::string_view path);

}  // namespace moriv::assets
