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

// Replaces every placeholder of `page` in place and returns the header value. `digests` are the
// global and page lists together (AssetTable::digests_for).
std::string apply_page_policy(std::string& page, std::span<const Digest> digests,
                              std::string_view policy = configured_page_policy());

// Same, looking the digests of `asset_key` up in the table.
std::string apply_page_policy(std::string& page, std::string_view asset_key, const AssetTable& table);

// 8 bytes of the OS cryptographic random source read as a little-endian unsigned integer.
std::uint64_t random_nonce();

}  // namespace moriv::assets
