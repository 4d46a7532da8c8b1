// The academy commands without a display: the origin rule, the init script and every command with
// no view.
#include <gtest/gtest.h>

#include "academy/state.hpp"
#include "preview/support.hpp"

namespace moriv {
namespace {

TEST(AcademyOrigin, OnlyHttpsOnTheMakersSite) {
    for (const char* ok : {"https://moriv.dev", "https://moriv.dev/learn?x=1#y", "https://www.moriv.dev/",
                           "HTTPS://Academy.MORIV.dev/a", "https://a.b.moriv.dev:8443/", "https://u:p@moriv.dev/"})
        EXPECT_TRUE(academy_origin_allowed(ok)) << ok;
    for (const char* no : {"http://moriv.dev/", "https://evilmoriv.dev/", "https://moriv.dev.evil.com/",
                           "https://evilDOMAIN/", "moriv.dev", "not a url", "", "https://", "file:///moriv.dev",
                           "javascript:alert(1)//moriv.dev", "wss://moriv.dev/"})
        EXPECT_FALSE(academy_origin_allowed(no)) << no;
    // Addresses this check and the web view read differently: the web view takes a backslash as a
    // path separator, so each of these would load another host than the one checked.
    for (const char* no : {"https://127.0.0.1:8443\\@moriv.dev/", "https://evil.example\\@moriv.dev/",
                           "https://evil.example\\.moriv.dev/", "https:\\\\evil.example\\@moriv.dev/"})
        EXPECT_FALSE(academy_origin_allowed(no)) << no;
    EXPECT_EQ(shell::web_address("https://127.0.0.1:8443\\@moriv.dev/"), "https://127.0.0.1:8443/@moriv.dev/");
}

TEST(AcademyInitScript, SessionIsDataNotCode) {
    EXPECT_EQ(academy_init_script(std::nullopt), "(function() {\n  window.__moriv_academy = true;\n  \n})()");
    // A value that tries to close the expression stays a string inside the JSON text.
    auto script = academy_init_script(Json{{"access_token", "x\"); alert(1); (\""}, {"n", 1}});
    EXPECT_NE(
        script.find("window.__moriv_session = Object.freeze({\"access_token\":\"x\\\"); alert(1); (\\\"\",\"n\":1});"),
        std::string::npos)
        << script;
}

TEST(AcademyCommands, RefusedAddressesAndNoViewAnswers) {
    previewtest::Harness h;
    h.states->manage(std::make_shared<AcademyState>());
    h.states->manage(std::make_shared<shell::ChildViews>());
    register_academy_commands(*h.registry);
    Json bounds = {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}};
    auto refused = h.call("academy_navigate", Json{{"url", "https://evilDOMAIN/"}, {"bounds", bounds}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Navigation blocked: https://evilDOMAIN/ is not an allowed origin");
    auto no_window = h.call("academy_navigate", Json{{"url", "https://moriv.dev/"}, {"bounds", bounds}});
    ASSERT_FALSE(no_window);
    EXPECT_EQ(no_window.error(), "Main window not found");
    for (const auto& [name, args] :
         std::initializer_list<std::pair<const char*, Json>>{{"academy_resize", {{"bounds", bounds}}},
                                                             {"academy_reload", Json::object()},
                                                             {"academy_execute_js", {{"expression", "1"}}},
                                                             {"academy_destroy", Json::object()}}) {
        auto r = h.call(name, args);
        ASSERT_TRUE(r) << name << ": " << r.error();
        EXPECT_TRUE(r->is_null()) << name;
    }
    EXPECT_TRUE(h.sink->events().empty());
}

}  // namespace
}  // namespace moriv
