/*
 * Turns a request address into a response built from the embedded table. The address is cut down
 * to a path, decoded, normalised to a table key and tried against a chain of fallbacks; an HTML
 * hit then gets its page policy before the media type is worked out from the final bytes. No state
 * is kept between requests. The one failure reported is a lookup that found nothing, which the
 * outermost step turns into a 500 answer with the error text as its body.
 */
#include <spdlog/spdlog.h>

#include "platform/number_text.hpp"
#include "platform/utf8.hpp"
#include "shell/assets/assets.hpp"
#include "shell/assets/media_type.hpp"
#include "shell/assets/page_policy.hpp"

namespace moriv::assets {

namespace {

// Tries up to four keys and stops at the first that yields bytes: "settings" gives /settings,
// /settings.html, /settings/index.html, then /index.html. The matching key is returned with the
// bytes because a page's digests are filed under it, not under the requested path. A damaged
// stream counts as a miss, so the search moves on.
std::optional<std::pair<std::string, std::string>> find_with_fallbacks(const AssetTable& table,
                                                                       const std::string& path) {
    auto try_key = [&](std::string key) -> std::optional<std::pair<std::string, std::string>> {
        if (auto bytes = table.get(key)) return std::pair{std::move(key), std::move(*bytes)};
        return std::nullopt;
    };
    if (auto found = try_key(asset_key(path))) return found;
    spdlog::debug("Asset `{}` not found; fallback to {}.html", path, path);
    if (auto found = try_key(asset_key(path + ".html"))) return found;
    spdlog::debug("Asset `{}` not found; fallback to {}/index.html", path, path);
    if (auto found = try_key(asset_key(path + "/index.html"))) return found;
    spdlog::debug("Asset `{}` not found; fallback to index.html", path);
    return try_key("/index.html");
}

}  // namespace

std::string percent_decode_lossy(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::optional<std::uint8_t> byte;
        // The bound keeps both digits inside the text. A "%" that is cut short, as in a trailing
        // "%4", is copied literally.
        if (s[i] == '%' && i + 2 < s.size() && (byte = platform::parse_hex<std::uint8_t>(s.substr(i + 1, 2)))) {
            bytes += static_cast<char>(*byte);
            i += 2;
        } else {
            bytes += s[i];
        }
    }
    // UTF-8 is checked only once all bytes are gathered, since one character can span several
    // escapes, such as %C3%A9.
    return platform::decode_utf8_lossy(bytes);
}

// Rebuilds the path from its non-empty segments, so "a//./b" becomes "/a/b" and an empty path
// becomes "/".
std::string asset_key(std::string_view path) {
    std::string key;
    while (!path.empty()) {
        auto sep = path.find_first_of("/\\");
        std::string_view seg = path.substr(0, sep);
        if (!seg.empty() && seg != ".") {  // ".." is kept as a segment: it names nothing in the table
            key += '/';
            key += seg;
        }
        if (sep == std::string_view::npos) break;
        path.remove_prefix(sep + 1);
    }
    return key.empty() ? "/" : key;
}

std::expected<Asset, std::string> get_asset(const AssetTable& table, std::string_view request_path) {
    // A lone "/" becomes empty here and so leads to the start page below.
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode_lossy(request_path);
    if (path.empty()) {
        path = "index.html";
    } else {
        // Drop the first character (the leading "/"), a whole UTF-8 sequence.
        std::size_t n = 1;
        while (n < path.size() && (static_cast<unsigned char>(path[n]) & 0xC0) == 0x80) ++n;
        path.erase(0, n);
    }

    auto found = find_with_fallbacks(table, path);
    if (!found) {
        std::string message = "asset not found: " + path;
        spdlog::error("{}", message);
        return std::unexpected(std::move(message));
    }
    auto& [key, bytes] = *found;

    Asset asset;
    if (key.ends_with(".html")) {
        std::string page = platform::decode_utf8_lossy(bytes);
        // Rewrites the nonce placeholders in `page`, so it has to run before the text is moved
        // into the asset.
        asset.csp = apply_page_policy(page, key, table);
        asset.bytes = std::move(page);
    } else {
        asset.bytes = std::move(bytes);
    }
    asset.media_type = media_type(asset.bytes, path);
    return asset;
}

AssetResponse serve_request(const AssetTable& table, std::string_view request_uri, std::string_view app_origin) {
    if (auto cut = request_uri.find_first_of("?#"); cut != std::string_view::npos)
        request_uri = request_uri.substr(0, cut);
    // Stays empty for an address outside the origin, which get_asset then answers with index.html.
    std::string_view path;
    // Only the origin itself counts, not a longer host that merely starts with it.
    if (request_uri.starts_with(app_origin) &&
        (request_uri.size() == app_origin.size() || request_uri[app_origin.size()] == '/'))
        path = request_uri.substr(app_origin.size());

    auto asset = get_asset(table, path);
    if (!asset)
        return AssetResponse{500, "text/plain", std::string(app_origin), std::nullopt, std::move(asset.error())};
    return AssetResponse{200, std::move(asset->media_type), std::string(app_origin), std::move(asset->csp),
                         std::move(asset->bytes)};
}

}  // namespace moriv::assets
