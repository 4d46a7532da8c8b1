/*
 * Checks how addresses of the app's own scheme become responses, using a table built from a few
 * small files. The Server fixture owns that table, and its get() turns a path into a full address
 * for serve_request. Its tests follow the fallback from requested path to served file, compare
 * bodies, and match the nonce in a page with the one in its policy header. The later tests build
 * tables without a usable start page or with invalid text, and call the path functions directly.
 * Small helpers take the header apart and blank out the nonce, so that responses with different
 * nonces can be compared.
 */
#include <gtest/gtest.h>

#include <regex>

#include "shell/assets/assets.hpp"
#include "shell/assets/page_policy.hpp"
#include "shell/test_assets.hpp"

using namespace moriv::assets;
using moriv::assets::testing::Files;
using moriv::assets::testing::TestAssets;

namespace {

// Has no closing slash, because get() appends paths that begin with one. Responses must also name
// exactly this text as the allowed origin.
constexpr std::string_view kOrigin = "moriv-app://localhost";

// The placeholder in the style element is what the server must replace in each response; the
// visible text tells the tests which page was served.
const std::string kIndex =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\" /><title>Moriv</title>"
    "<style nonce=\"__STYLE_NONCE__\">body{background:#08080a}</style></head>"
    "<body><div id=\"root\">index page</div></body></html>\n";
const std::string kSplash =
    "<!DOCTYPE html><html lang=\"en\"><head><style nonce=\"__STYLE_NONCE__\">*{margin:0}</style></head>"
    "<body>splash page</body></html>";
const std::string kScript = "export const answer = 42;\n";
const std::string kMap = "{\"version\":3,\"sources\":[]}";
const std::string kCss = ":root{--moriv-accent:#c4a882}";
// The length is passed because the text contains zero bytes; without it the string would end at
// the first one, after four characters.
const std::string kWoff2 = std::string("wOF2\0\1\0\0font2", 13);
const std::string kWoff = std::string("wOFF\0\1\0\0font1", 13);
const std::string kSvg = "<!-- logo --><svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
const std::string kDocs = "<html><body>docs index</body></html>";

// Both digests must appear in script-src, in the order in which they are given to the table.
const Digest kDigestA{DigestKind::Script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
const Digest kDigestB{DigestKind::Script, "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"};

struct Server : ::testing::Test {
    // The entry flagged true holds bytes that are not a brotli stream, so a request for it must
    // fall back to the start page. The last argument names pages by their file keys, which matters
    // for requests such as "/splash".
    TestAssets assets{{{"/index.html", kIndex},
                       {"/splash.html", kSplash},
                       {"/assets/index-Ab_3-xYz.js", kScript},
                       {"/assets/index-Ab_3-xYz.js.map", kMap},
                       {"/assets/index-uvcVmMrB.css", kCss},
                       {"/assets/monaspace-neon-latin-400-normal-BZtV1wRa.woff2", kWoff2},
                       {"/assets/monaspace-neon-latin-400-normal-DVFelWsN.woff", kWoff},
                       {"/assets/logo.svg", kSvg},
                       {"/docs/index.html", kDocs},
                       {"/damaged.js", "not a brotli stream at all", true}},
                      {kDigestA, kDigestB},
                      {{"/index.html", {}}, {"/splash.html", {}}}};
    // Stands after `assets` because members are initialised in order of declaration and this one
    // is made from it.
    AssetTable table = assets.table();

    AssetResponse get(std::string_view path_or_uri) {
        std::string uri = path_or_uri.find("://") == std::string_view::npos
                              ? std::string(kOrigin) + std::string(path_or_uri)
                              : std::string(path_or_uri);
        return serve_request(table, uri, kOrigin);
    }
};

// The decimal nonce that stands in the page's style element.
std::string style_nonce(const std::string& body) {
    // Accepts decimal digits only, so a placeholder left in the page fails here. The failure does
    // not stop the test; the caller gets an empty string.
    std::smatch m;
    EXPECT_TRUE(std::regex_search(body, m, std::regex("<style nonce=\"([0-9]+)\">"))) << body;
    return m.size() > 1 ? m[1].str() : "";
}

// Splits a policy header into names and values: "img-src 'self'; media-src x" gives two entries. A
// repeated name fails the test, because browsers heed only the first of two equal directives and
// the map would keep the last.
std::map<std::string, std::string> directives(const std::string& header) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // With <= a separator at the very end yields one more, empty entry, which then shows up in the
    // count of directives.
    while (start <= header.size()) {
        auto end = header.find("; ", start);
        std::string d = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto sp = d.find(' ');
        EXPECT_FALSE(out.contains(d.substr(0, sp))) << header;
        out[d.substr(0, sp)] = sp == std::string::npos ? "" : d.substr(sp + 1);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return out;
}

// Puts "N" in place of every occurrence of the nonce. The nonce must not be empty: an empty text
// is found at position 0 again and again, and the loop would not end.
std::string without_nonce(std::string s, const std::string& nonce) {
    for (auto p = s.find(nonce); p != std::string::npos; p = s.find(nonce)) s.replace(p, nonce.size(), "N");
    return s;
}

// A path need not name a file exactly: "/splash" finds "/splash.html", "/docs" finds
// "/docs/index.html", and "/settings", which matches nothing, gets the start page with status 200
// rather than an error.
TEST_F(Server, AddressesResolveThroughTheFallbackChain) {
    struct Case {
        std::string uri;
        std::string marker;  // text of the file that must be served
        std::string type;
        // Whether a policy header must be present. This is not the same as the content type: the
        // .js.map row expects text/html and yet no policy.
        bool csp;
    };
    // Query and fragment play no part in the lookup, and percent escapes are decoded for it. Rows
    // that climb with ".." expect the start page. The last two rows name an existing script under
    // another host, one of which merely begins with "localhost"; both must get the start page, so
    // comparing the origin as a bare prefix would not do.
    const std::vector<Case> cases = {
        {"moriv-app://localhost", "index page", "text/html", true},
        {"moriv-app://localhost/", "index page", "text/html", true},
        {"/index.html", "index page", "text/html", true},
        {"/index.html/", "index page", "text/html", true},
        {"/settings", "index page", "text/html", true},
        {"/projects/42/files", "index page", "text/html", true},
        {"/splash", "splash page", "text/html", true},
        {"/splash.html", "splash page", "text/html", true},
        {"/docs", "docs index", "text/html", true},
        {"/ind%65x.html", "index page", "text/html", true},
        {"/%69ndex%2Ehtml", "index page", "text/html", true},
        {"/index.html?lang=ru#top", "index page", "text/html", true},
        {"/splash#x?y", "splash page", "text/html", true},
        {"/../../../etc/passwd", "index page", "text/html", true},
        {"/assets/..%2F..%2F..%2Fetc%2Fpasswd", "index page", "text/html", true},
        {"/assets/../index.html", "index page", "text/html", true},
        {"/assets/index-Ab_3-xYz.js", kScript, "text/javascript", false},
        {"/assets/index-Ab_3-xYz.js?v=1", kScript, "text/javascript", false},
        {"/assets\\index-Ab_3-xYz.js", kScript, "text/javascript", false},
        {"/./assets//index-Ab_3-xYz.js", kScript, "text/javascript", false},
        {"/assets/index-Ab_3-xYz.js.map", kMap, "text/html", false},
        {"/assets/index-uvcVmMrB.css", kCss, "text/css", false},
        {"/assets/monaspace-neon-latin-400-normal-BZtV1wRa.woff2", "font2", "application/font-woff", false},
        {"/assets/monaspace-neon-latin-400-normal-DVFelWsN.woff", "font1", "application/font-woff", false},
        {"/assets/logo.svg", kSvg, "image/svg+xml", false},
        {"/damaged.js", "index page", "text/html", true},
        {"https://example.com/assets/index-Ab_3-xYz.js", "index page", "text/html", true},
        {"moriv-app://localhostile/assets/index-Ab_3-xYz.js", "index page", "text/html", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        AssetResponse r = get(c.uri);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.allow_origin, kOrigin);
        EXPECT_EQ(r.content_type, c.type);
        EXPECT_NE(r.body.find(c.marker), std::string::npos) << r.body;
        EXPECT_EQ(r.csp.has_value(), c.csp);
        EXPECT_EQ(r.body.find("__STYLE_NONCE__"), std::string::npos);
    }
}

// The font contains zero bytes, so comparing whole strings also catches a body cut short or
// treated as text.
TEST_F(Server, NonHtmlBodiesAreServedByteForByte) {
    EXPECT_EQ(get("/assets/index-Ab_3-xYz.js").body, kScript);
    EXPECT_EQ(get("/assets/monaspace-neon-latin-400-normal-BZtV1wRa.woff2").body, kWoff2);
}

// "/settings" falls back to the same page as "/index.html", so the nonce is the only thing that
// may differ between the two responses.
TEST_F(Server, EachHtmlResponseCarriesItsOwnNonceInBodyAndHeader) {
    AssetResponse first = get("/index.html");
    AssetResponse second = get("/settings");
    std::string n1 = style_nonce(first.body), n2 = style_nonce(second.body);
    ASSERT_FALSE(n1.empty());
    EXPECT_NE(n1, n2);
    EXPECT_TRUE(n1 == "0" || n1.front() != '0') << "no leading zeros: " << n1;
    // The largest unsigned 64-bit number, 18446744073709551615, has 20 digits.
    EXPECT_LE(n1.size(), 20u);

    // Apart from the number, the two responses are the same.
    EXPECT_EQ(without_nonce(first.body, n1), without_nonce(second.body, n2));
    EXPECT_EQ(without_nonce(*first.csp, n1), without_nonce(*second.csp, n2));

    auto d = directives(*first.csp);
    // Seven is style-src and script-src, checked in full below, plus the five that must equal the
    // configured policy.
    ASSERT_EQ(d.size(), 7u) << *first.csp;
    EXPECT_EQ(d["style-src"], "'self' 'unsafe-inline' 'nonce-" + n1 + "'");
    EXPECT_EQ(d["script-src"],
              "'self' 'unsafe-inline' " + std::string(kDigestA.source) + " " + std::string(kDigestB.source));
    auto configured = directives(configured_page_policy());
    for (auto name : {"default-src", "connect-src", "frame-src", "img-src", "media-src"})
        EXPECT_EQ(d[name], configured[name]) << name;
}

// The request says "/splash" but the page is listed as "/splash.html". Looking up the policy by
// the requested path would miss that entry, and the header would lack the nonce that stands in the
// body.
TEST_F(Server, ThePageOfTheFoundKeyGetsThePolicyNotTheRequestedPath) {
    AssetResponse r = get("/splash");
    ASSERT_TRUE(r.csp);
    EXPECT_NE(r.csp->find("'nonce-" + style_nonce(r.body) + "'"), std::string::npos);
}

TEST(ServerFailure, MissingStartPageAnswers500WithTheRequestedPath) {
    // Without a usable start page the chain has nowhere left to go.
    TestAssets broken(Files{{"/index.html", "garbage", true}, {"/app.js", "x"}});
    AssetTable table = broken.table();
    // The message gives the path without its leading slash, and an address with no path is
    // reported as "index.html".
    for (auto [uri, path] : {std::pair{"moriv-app://localhost/nothing/here", "nothing/here"},
                             std::pair{"moriv-app://localhost", "index.html"}}) {
        AssetResponse r = serve_request(table, uri, kOrigin);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.content_type, "text/plain");
        EXPECT_EQ(r.allow_origin, kOrigin);
        EXPECT_FALSE(r.csp);
        EXPECT_EQ(r.body, std::string("asset not found: ") + path);
    }
    // get_asset reports the same text as an error value, which serve_request turns into the 500
    // body.
    auto a = get_asset(table, "/nothing");
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "asset not found: nothing");
}

// The two bytes of the valid letter stay as they are, while the lone FF becomes EF BF BD, the
// UTF-8 form of the replacement character.
TEST(ServerText, InvalidUtf8InHtmlIsReplacedNotRefused) {
    TestAssets assets(Files{{"/index.html", "<html><body>caf\xC3\xA9 \xFF end</body></html>"}});
    AssetTable table = assets.table();
    AssetResponse r = serve_request(table, "moriv-app://localhost/", kOrigin);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("caf\xC3\xA9 \xEF\xBF\xBD end"), std::string::npos) << r.body;
}

TEST(AssetPaths, PercentDecodingAndKeyForm) {
    struct Case {
        std::string in, out;
    };
    // Escapes that are not two hex digits stay as written. E2 82 is a valid beginning of a
    // three-byte character and so counts as one error, but ED may not be followed by A0, so ED, A0
    // and 80 are replaced one by one.
    for (const auto& c : std::vector<Case>{
             {"/ind%65x.html", "/index.html"},
             {"%2F%2f", "//"},
             {"%zz%4", "%zz%4"},
             {"100%", "100%"},
             {"a%20b", "a b"},
             {"%C3%A9", "\xC3\xA9"},
             {"%FF", "\xEF\xBF\xBD"},
             {"%E2%82", "\xEF\xBF\xBD"},  // a cut-off sequence is one replacement
             {"%E2%82x", "\xEF\xBF\xBDx"},
             {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not UTF-8
             {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
         }) {
        EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
    }
    // Backslashes count as slashes, empty and "." parts are dropped, and one leading slash is
    // added: "a/./b//c/" keeps a, b and c. A ".." part is kept, not resolved, so it can never
    // shorten a key.
    for (const auto& c : std::vector<Case>{
             {"index.html", "/index.html"},
             {"a/./b//c/", "/a/b/c"},
             {"a\\b\\c", "/a/b/c"},
             {"../x/..", "/../x/.."},
             {"", "/"},
             {".", "/"},
         }) {
        EXPECT_EQ(asset_key(c.in), c.out) << c.in;
    }
}

}  // namespace
