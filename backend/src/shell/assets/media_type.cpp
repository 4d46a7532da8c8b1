/*
 * Picks a content type by looking at the first bytes of a body and, if they say nothing, at the
 * extension of the path. Signatures come first because a route fallback can answer a path with a
 * file of another kind: a request for "settings" may return an HTML page, which the path alone
 * would not reveal. All checks are pure functions over views, and case is ignored for tags and
 * extensions but not for binary signatures.
 */
#include "shell/assets/media_type.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace moriv::assets {

namespace {

// Only `s` is case-folded, so the prefix must already be in upper case; ends_with_icase likewise
// needs a lower-case suffix.
bool iequals_prefix(std::string_view s, std::string_view upper_prefix) {
    if (s.size() < upper_prefix.size()) return false;
    for (std::size_t i = 0; i < upper_prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != upper_prefix[i]) return false;
    return true;
}

bool ends_with_icase(std::string_view s, std::string_view lower_suffix) {
    if (s.size() < lower_suffix.size()) return false;
    s = s.substr(s.size() - lower_suffix.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != lower_suffix[i]) return false;
    return true;
}

// Leading tags by which HTML text is recognised; each must be followed by a space or ">".
constexpr std::array<std::string_view, 16> kHtmlTags = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P"};

bool looks_like_html(std::string_view body) {
    while (!body.empty() && (body.front() == ' ' || body.front() == '\t' || body.front() == '\n' ||
                             body.front() == '\r' || body.front() == '\f'))
        body.remove_prefix(1);
    if (body.starts_with("<!--")) return true;
    for (auto tag : kHtmlTags) {
        // A body that ends right after the tag has no terminator to test, and skipping it also
        // keeps the index below in range.
        if (!iequals_prefix(body, tag) || body.size() == tag.size()) continue;
        char next = body[tag.size()];
        // The terminator keeps short tags from matching longer words: "<BODY>" fails at "<B"
        // because "O" follows, and is then recognised by its own entry.
        if (next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r' || next == '\f') return true;
    }
    return false;
}

std::string_view extension_of(std::string_view path) {
    // The directory part is removed first, so a dot in a folder name is not taken for an
    // extension: "v1.2/readme" has none, while "app.min.js" gives "js".
    auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};  // ".hidden" has no extension
    return name.substr(dot + 1);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string sniff_media_type(std::string_view body) {
    static constexpr std::pair<std::string_view, std::string_view> kSignatures[] = {
        {"wOFF", "application/font-woff"}, {"wOF2", "application/font-woff"}, {"\x89PNG\r\n\x1a\n", "image/png"},
        {"\xff\xd8\xff", "image/jpeg"},    {"GIF87a", "image/gif"},           {"GIF89a", "image/gif"},
        {"%PDF-", "application/pdf"},
    };
    for (auto [sig, type] : kSignatures)
        if (body.starts_with(sig)) return std::string(type);
    // Bytes 4 to 7 of a RIFF file hold its length and vary, so the format name is compared at
    // offset 8. The size test comes first because substr throws when its start lies past the end.
    if (body.size() >= 12 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
    if (looks_like_html(body)) return "text/html";
    return {};
}

std::string media_type(std::string_view body, std::string_view path) {
    if (!ends_with_icase(path, ".svg")) {
        std::string sniffed = sniff_media_type(body);
        if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
    }
    static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
    };
    std::string ext = lower(extension_of(path));
    // No extension and an unknown one end differently: "data" gives application/octet-stream,
    // "data.xyz" falls through the table to text/html.
    if (ext.empty()) return "application/octet-stream";
    for (auto [e, type] : kByExtension)
        if (e == ext) return std::string(type);
    return "text/html";
}

}  // namespace moriv::assets
