#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "shell/assets/page_policy.hpp"

using namespace moriv::assets;

namespace {

std::vector<std::string> numbers_in(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

void replace_once(std::string& text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << text;
    text.replace(at, from.size(), to);
}

}  // namespace

TEST(PagePolicy, ConfiguredTextHasItsDirectivesInOrder) {
    const std::string& p = configured_page_policy();
    EXPECT_EQ(p,
              "default-src 'self'; "
              "connect-src 'self' http://localhost:* ws://localhost:* https://*.ingest.sentry.io https://*.posthog.com "
              "https://*.i.posthog.com https://moriv.dev https://*.supabase.co wss://*.supabase.co; "
              "frame-src http://localhost:* https://localhost:* https://moriv.dev https://*.moriv.dev; "
              "img-src 'self' data: https:; "
              "media-src 'self' http://localhost:* https://moriv.dev https://*.moriv.dev; "
              "script-src 'self' 'unsafe-inline'; "
              "style-src 'self' 'unsafe-inline'");
}

TEST(PagePolicy, PageWithoutPlaceholdersOrDigestsKeepsThePolicy) {
    std::string page = "<html><body>plain</body></html>";
    std::string header = apply_page_policy(page, {});
    EXPECT_EQ(header, configured_page_policy());
    EXPECT_EQ(page, "<html><body>plain</body></html>");
}

TEST(PagePolicy, EveryPlaceholderGetsItsOwnNumberInPageOrder) {
    std::string page =
        "<style nonce=\"__STYLE_NONCE__\">a{}</style><style nonce=\"__STYLE_NONCE__\">b{}</style>"
        "<script nonce=\"__SCRIPT_NONCE__\">1</script>";
    std::string header = apply_page_policy(page, {});
    auto styles = numbers_in(page, "<style nonce=\"([0-9]+)\">");
    auto scripts = numbers_in(page, "<script nonce=\"([0-9]+)\">");
    ASSERT_EQ(styles.size(), 2u);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(styles[0], styles[1]);
    EXPECT_NE(header.find("style-src 'self' 'unsafe-inline' 'nonce-" + styles[0] + "' 'nonce-" + styles[1] + "'"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("script-src 'self' 'unsafe-inline' 'nonce-" + scripts[0] + "'"), std::string::npos) << header;
    EXPECT_EQ(page.find("NONCE"), std::string::npos);
}

TEST(PagePolicy, DigestsGoToTheDirectiveOfTheirKindAfterTheNonces) {
    std::vector<Digest> digests = {
        {DigestKind::Script, "'sha256-s1'"}, {DigestKind::Style, "'sha256-c1'"}, {DigestKind::Script, "'sha256-s2'"}};
    std::string page = "<style nonce=\"__STYLE_NONCE__\"></style>";
    std::string header = apply_page_policy(page, digests);
    auto n = numbers_in(page, "nonce=\"([0-9]+)\"");
    ASSERT_EQ(n.size(), 1u);
    // The configured policy with only the script and style sources grown.
    std::string expected = configured_page_policy();
    replace_once(expected, "script-src 'self' 'unsafe-inline'",
                 "script-src 'self' 'unsafe-inline' 'sha256-s1' 'sha256-s2'");
    replace_once(expected, "style-src 'self' 'unsafe-inline'",
                 "style-src 'self' 'unsafe-inline' 'nonce-" + n[0] + "' 'sha256-c1'");
    EXPECT_EQ(header, expected);
}

TEST(PagePolicy, ParsingAndMergingOfOtherPolicies) {
    struct Case {
        std::string policy, page, expected;  // "N" in expected stands for the drawn number
    };
    const std::vector<Case> cases = {
        // A missing directive is created, with 'self' first.
        {"default-src 'self'", "__SCRIPT_NONCE__", "default-src 'self'; script-src 'self' 'nonce-N'"},
        // 'self' is added once when absent, never duplicated.
        {"style-src https://x.example", "__STYLE_NONCE__", "style-src https://x.example 'self' 'nonce-N'"},
        {"style-src 'self'", "__STYLE_NONCE__", "style-src 'self' 'nonce-N'"},
        // A directive named twice keeps its later list; untouched directives stay as they are.
        {"img-src a; img-src b c", "", "img-src b c"},
        // Pieces are trimmed; empty pieces and repeated spaces are dropped.
        {"  default-src  'self' ;; frame-src x  ;", "", "default-src 'self'; frame-src x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        std::string page = c.page;
        std::string header = apply_page_policy(page, {}, c.policy);
        if (!c.page.empty()) {
            ASSERT_TRUE(std::regex_match(page, std::regex("[0-9]{1,20}"))) << page;
            std::string expected = c.expected;
            expected.replace(expected.find('N'), 1, page);
            EXPECT_EQ(header, expected);
        } else {
            EXPECT_EQ(header, c.expected);
        }
    }
}

TEST(PagePolicy, NoncesAreFreshAcrossResponses) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string page = "__STYLE_NONCE__";
        apply_page_policy(page, {});
        EXPECT_TRUE(seen.insert(page).second) << page;
    }
    // Across 64 draws of 64 bits, some must use more than 32 bits: a truncated draw would not.
    bool wide = false;
    for (const auto& s : seen) wide = wide || std::stoull(s) > 0xffffffffull;
    EXPECT_TRUE(wide);
}

TEST(PagePolicy, FeedbackServiceOriginIsTheOnlySourceAdded) {
    const std::string base = page_policy_for("");
    EXPECT_EQ(base, configured_page_policy());  // this build sets no feedback address

    std::string with = page_policy_for("http://127.0.0.1:43127/api/feedback?x=1");
    auto connect = [](const std::string& p) {
        return p.substr(p.find("connect-src"), p.find(';', p.find("connect-src")) - p.find("connect-src"));
    };
    EXPECT_EQ(connect(with), connect(base) + " http://127.0.0.1:43127");
    // Every other directive is untouched.
    std::string rest_with = with, rest_base = base;
    rest_with.erase(rest_with.find("connect-src"), connect(with).size());
    rest_base.erase(rest_base.find("connect-src"), connect(base).size());
    EXPECT_EQ(rest_with, rest_base);
}

TEST(PagePolicy, FeedbackOriginTakesOneExactOriginOrNothing) {
    struct Case {
        const char* url;
        const char* origin;
    };
    const Case cases[] = {
        {"https://feedback.example.org/api/feedback", "https://feedback.example.org"},
        {"HTTPS://Feedback.Example.ORG:8443/x#y", "https://feedback.example.org:8443"},
        {"http://127.0.0.1:43127", "http://127.0.0.1:43127"},
        {"http://[::1]:8080/f", "http://[::1]:8080"},
        {"http://[::1]/f", "http://[::1]"},
        {"", ""},
        {"https://*.example.org/f", ""},            // a wildcard would allow a whole domain
        {"https://user:pw@example.org/f", ""},      // no credentials in the policy
        {"https://example.org; script-src *", ""},  // cannot end the source and add a directive
        {"https://example.org 'unsafe-eval'/f", ""},
        {"ftp://example.org/f", ""},
        {"javascript:alert(1)", ""},
        {"https:///f", ""},
        {"https://example.org:/f", ""},
        {"https://example.org:99999x/f", ""},
        {"https://[::1/f", ""},
        {"//example.org/f", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(feedback_origin(c.url), c.origin) << c.url;
    EXPECT_EQ(page_policy_for("https://*.example.org/f"), page_policy_for(""));
}

namespace moriv::assets {
namespace {

// The byte stream server's one origin joins connect-src; nothing wider ever does.
TEST(PagePolicy, ByteSocketOriginIsAddedOnlyAsOneLoopbackOrigin) {
    auto connect = [](const std::string& p) {
        auto at = p.find("connect-src");
        return p.substr(at, p.find(';', at) - at);
    };
    const std::string base = connect(page_policy_for(""));
    EXPECT_EQ(connect(page_policy_for("", "ws://127.0.0.1:40123")), base + " ws://127.0.0.1:40123");
    for (const char* wider : {"ws://127.0.0.1:*", "ws://127.0.0.1", "ws://127.0.0.1:0", "ws://127.0.0.1:65536",
                              "ws://127.0.0.1:080", "ws://127.0.0.1:1; script-src *", "ws://localhost:40123",
                              "ws://127.0.0.1:40123/x", "wss://127.0.0.1:40123", "ws://127.0.0.1: 1"})
        EXPECT_EQ(connect(page_policy_for("", wider)), base) << wider;

    allow_byte_socket("ws://127.0.0.1:40123");
    EXPECT_EQ(connect(configured_page_policy()), base + " ws://127.0.0.1:40123");
    std::string page = "<script nonce=\"__SCRIPT_NONCE__\"></script>";
    EXPECT_EQ(connect(apply_page_policy(page, {})), base + " ws://127.0.0.1:40123");
    allow_byte_socket("");
    EXPECT_EQ(configured_page_policy(), page_policy_for(""));
}

}  // namespace
}  // namespace moriv::assets
