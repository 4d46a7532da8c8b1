#pragma once
// The content security policy of the embedded pages and its per-response processing: every nonce
// placeholder in a page gets a fresh random number, listed with the build's digests in the policy.
#include <span>
#include <string>
#include <string_view>

#include "shell/assets/asset_table.hpp"

namespace moriv::assets {

inline constexpr std::string_view kScriptNoncePlaceholder = "__SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__STYLE_NONCE__";

// The configured policy text: five directives joined by "; ".
const std::string& configured_page_policy();

// The policy for a build whose feedback service is `feedback_url` (empty: none); its origin alone
// is added to connect-src, and so is `byte_socket`, the app's byte stream server, when it is a
// "ws://127.0.0.1:{port}" origin. configured_page_policy() is this for the build's own setting.
std::string page_policy_for(std::string_view feedback_url, std::string_view byte_socket = {});

// The byte stream server's origin into configured_page_policy(); before the first page is served.
void allow_byte_socket(std::string_view origin);

// "scheme://host[:port]" of an http(s) address, lower-cased; empty for anything else (other
// schemes, wildcards, user info, characters that could end a policy source).
std::string feedback_origin(std::string_view url);

// Replaces every placeholder of `page` in place and returns the header value. `digests` are the
// global and page lists together (AssetTable::digests_for).
std::string apply_page_policy(std::string& page, std::span<const Digest> digests,
                              std::string_view policy = configured_page_policy());

// Same, looking the digests of `asset_key` up in the table.
std::string apply_page_policy(std::string& page, std::string_view asset_key, const AssetTable& table);

// 8 bytes of the OS cryptographic random source read as a little-endian unsigned integer.
std::uint64_t random_nonce();

}  // namespace moriv::assets
