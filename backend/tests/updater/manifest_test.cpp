// The manifest rules without a network: version ordering, the fields and their texts, which
// platform entry is taken, and the address with its placeholders.
#include <gtest/gtest.h>

#include "updater/semver.hpp"
#include "updater/updater.hpp"
#include "version.hpp"

namespace moriv::updater {
namespace {

TEST(SemVer, OrdersAsTheStandardSays) {
    // Must stay strictly ascending, since only neighbours are compared. The pairs cover the rules
    // that text order gets wrong: beta.2 comes before beta.11 because numeric parts compare as
    // numbers, alpha.1 before alpha.beta because numbers rank below words, 0.5.7-rc.1 before
    // 0.5.7, and 0.5.7 before 0.5.10.
    const std::vector<std::string> ascending = {"0.5.6",        "0.5.7-alpha",   "0.5.7-alpha.1", "0.5.7-alpha.beta",
                                                "0.5.7-beta.2", "0.5.7-beta.11", "0.5.7-rc.1",    "0.5.7",
                                                "0.5.10",       "0.6.0",         "1.0.0"};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    }
    // Build metadata does not count in a comparison, and a leading "v" is accepted.
    EXPECT_EQ(*parse_version("0.5.7+build.9"), *parse_version("0.5.7"));
    EXPECT_EQ(*parse_version("v1.2.3"), *parse_version("1.2.3"));
    // Besides missing or surplus parts, these cover leading zeros ("01.2.3", "1.2.3-01"), an empty
    // pre-release and a leading space.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "1..3", " 1.2.3"})
        EXPECT_FALSE(parse_version(bad)) << bad;
}

// The running program for these tests: 0.5.7 on x86_64 with no bundle type. The target is left at
// its default, which the tests expect to be "linux".
Config config() {
    Config c;
    c.endpoint = "https://updates.test/api/workspace/update?target={{target}}&current_version={{current_version}}";
    c.current_version = "0.5.7";
    c.arch = "x86_64";
    return c;
}

// Nothing here verifies this text; it is only compared with what read_manifest hands back.
const std::string kSig = "c2lnbmF0dXJl";

// Gives one member without outer braces or a trailing comma, so the caller must put it last in an
// object or add the comma.
std::string platforms(const std::string& key) {
    return R"("platforms": {")" + key + R"(": {"url": "https://dl.test/moriv", "signature": ")" + kSig + R"("}})";
}

struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> bundle;
    // Either the error text, or whether an update is offered.
    std::optional<std::string> error;
    // Looked at only when no error is expected; the error cases leave it at its default.
    bool update = false;
};

TEST(Manifest, ReadsAsTheCheckDoes) {
    // The cases also pin the order of the checks. An equal version with empty `platforms` is no
    // error, so the versions are compared before an entry is looked for. With bundle type
    // "appimage" the key linux-x86_64-appimage is tried first and linux-x86_64 second; without one
    // only the latter is tried, and the error text lists exactly the keys tried.
    const std::vector<Case> cases = {
        {"newer",
         R"({"version": "0.6.0", "notes": "n", "pub_date": "2026-12-01T10:00:00Z", )" + platforms("linux-x86_64") + "}",
         {},
         {},
         true},
        {"equal", R"({"version": "0.5.7", )" + platforms("linux-x86_64") + "}", {}, {}, false},
        {"older", R"({"version": "0.5.6", )" + platforms("linux-x86_64") + "}", {}, {}, false},
        {"pre-release of the running one",
         R"({"version": "0.5.7-rc.1", )" + platforms("linux-x86_64") + "}",
         {},
         {},
         false},
        {"equal needs no entry", R"({"version": "0.5.7", "platforms": {}})", {}, {}, false},
        {"bundle key preferred",
         R"({"version": "0.6.0", )" + platforms("linux-x86_64-appimage") + "}",
         "appimage",
         {},
         true},
        {"arch key as fallback", R"({"version": "0.6.0", )" + platforms("linux-x86_64") + "}", "appimage", {}, true},
        {"top-level entry",
         R"({"version": "0.6.0", "url": "https://dl.test/moriv", "signature": ")" + kSig + R"("})",
         {},
         {},
         true},
        {"missing platform", R"({"version": "0.6.0", )" + platforms("windows-x86_64") + "}", "appimage",
         "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
        {"missing platform, kind unknown",
         R"({"version": "0.6.0", )" + platforms("darwin-aarch64") + "}",
         {},
         "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
        {"bad pub_date",
         R"({"version": "0.6.0", "pub_date": "yesterday", )" + platforms("linux-x86_64") + "}",
         {},
         "invalid value for `pub_date`: yesterday"},
        {"impossible pub_date",
         R"({"version": "0.6.0", "pub_date": "2026-02-30T10:00:00Z", )" + platforms("linux-x86_64") + "}",
         {},
         "invalid value for `pub_date`: 2026-02-30T10:00:00Z"},
        {"not JSON", "<html>", {}, "failed to deserialize update response: the body is not JSON"},
        {"an array", "[]", {}, "failed to deserialize update response: expected a JSON object"},
        {"no version",
         R"({"url": "https://dl.test/m", "signature": "x"})",
         {},
         "failed to deserialize update response: missing field `version`"},
        {"bad version",
         R"({"version": "six", )" + platforms("linux-x86_64") + "}",
         {},
         "failed to deserialize update response: invalid semver version `six`"},
        {"no signature",
         R"({"version": "0.6.0", "url": "https://dl.test/m"})",
         {},
         "failed to deserialize update response: missing field `signature`"},
        {"plain http download",
         R"({"version": "0.6.0", "url": "http://dl.test/m", "signature": "x"})",
         {},
         "the update's download address is not https: http://dl.test/m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg = config();
        cfg.bundle_type = c.bundle;
        auto r = read_manifest(cfg, c.body);
        // A refused manifest has no value to inspect, so the loop moves on once the text matches.
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error();
        // Two levels: the outer result says whether the manifest could be read, the inner optional
        // whether it offers an update. An older or equal version is a success with an empty
        // optional.
        EXPECT_EQ(r->has_value(), c.update);
        if (*r) {
            EXPECT_EQ((*r)->download_url, "https://dl.test/moriv");
            EXPECT_EQ((*r)->signature, kSig);
            EXPECT_EQ((*r)->current_version, "0.5.7");
            // Holds for whole bodies because the cases that offer an update contain only fields
            // that are passed on.
            EXPECT_EQ((*r)->raw_json, Json::parse(c.body));
        }
    }
}

TEST(Manifest, NotesAndDateAreOptional) {
    auto full = read_manifest(
        config(), R"({"version": "v0.6.0", "notes": "Faster", "pub_date": "2026-12-01T10:00:00.5+03:00", )" +
                      platforms("linux-x86_64") + "}");
    ASSERT_TRUE(full && *full);
    // The "v" is dropped from the version, while the date below keeps its fraction and offset
    // exactly as sent.
    EXPECT_EQ((*full)->version, "0.6.0");
    EXPECT_EQ((*full)->body, "Faster");
    EXPECT_EQ((*full)->date, "2026-12-01T10:00:00.5+03:00");
    auto bare = read_manifest(config(), R"({"version": "0.6.0", )" + platforms("linux-x86_64") + "}");
    ASSERT_TRUE(bare && *bare);
    // Absent fields stay empty optionals and don't turn into empty strings.
    EXPECT_EQ((*bare)->body, std::nullopt);
    EXPECT_EQ((*bare)->date, std::nullopt);
}

TEST(Manifest, PassesOnOnlyItsOwnFields) {
    // Unknown fields sit at both levels here: `extra` and `tracking` at the top, `size` and `x`
    // inside entries. `odd` is an entry that is not an object.
    const std::string body = R"({"extra": {"deep": [1, 2]}, "version": "0.6.0", "notes": "n", "tracking": "id-123",
        "platforms": {"linux-x86_64": {"url": "https://dl.test/moriv", "signature": "s", "size": 5},
                      "windows-x86_64": {"url": "https://dl.test/moriv.exe", "signature": "w", "x": {}},
                      "odd": 7}})";
    auto r = read_manifest(config(), body);
    ASSERT_TRUE(r && *r) << (r ? "no update" : r.error());
    // The Windows entry survives although this configuration is for Linux: entries are trimmed to
    // `url` and `signature`, not filtered by platform. The malformed `odd` is dropped without
    // failing the manifest.
    EXPECT_EQ((*r)->raw_json, Json::parse(R"({"version": "0.6.0", "notes": "n",
        "platforms": {"linux-x86_64": {"url": "https://dl.test/moriv", "signature": "s"},
                      "windows-x86_64": {"url": "https://dl.test/moriv.exe", "signature": "w"}}})"));
}

TEST(Manifest, FillsTheAddressPlaceholders) {
    Config c = config();
    EXPECT_EQ(request_url(c), "https://updates.test/api/workspace/update?target=linux&current_version=0.5.7");
    // The braces may also arrive percent-encoded: %7B%7B stands for {{ and %7D%7D for }}.
    c.endpoint = "https://u.test/%7B%7Btarget%7D%7D/{{arch}}/{{bundle_type}}?v=%7B%7Bcurrent_version%7D%7D";
    // The plus and the space must be escaped in the address, giving 0.5.7%2Bb%201; a bare plus in
    // a query is commonly read as a space.
    c.current_version = "0.5.7+b 1";
    c.bundle_type = "appimage";
    EXPECT_EQ(request_url(c), "https://u.test/linux/x86_64/appimage?v=0.5.7%2Bb%201");
    // The order is the order of preference, with the bundle's own key before the general one.
    EXPECT_EQ(platform_keys(c), (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
}

TEST(Manifest, BuildDefaultsFollowTheBuildSettings) {
    const Config c = default_config();
    // With the variable set the endpoint may be another one, so its path is not checked; the https
    // rule below holds either way.
    if (!std::getenv("MORIV_UPDATE_ENDPOINT")) {
        EXPECT_TRUE(c.endpoint.ends_with("/api/workspace/update?target={{target}}&current_version={{current_version}}"))
            << c.endpoint;
    }
    EXPECT_TRUE(c.endpoint.starts_with("https://"));
    EXPECT_EQ(c.target, "linux");
    EXPECT_EQ(c.current_version, kAppVersion);
    EXPECT_EQ(c.pubkey.size(), 152u);
}

}  // namespace
}  // namespace moriv::updater
