// The preview commands without a display: bounds, addresses, and every command with no view.
#include "preview/view.hpp"
#include "preview/support.hpp"
#include "preview/ws_client.hpp"
#include "support/log_capture.hpp"
#include "support/processes.hpp"

namespace moriv {
namespace {

using previewtest::Harness;

// The object form matches by name and lets the unknown key `extra` pass; the array form takes x,
// y, width and height by position and needs exactly four values. Callers see the error texts, so
// they are compared whole.
TEST(PreviewBounds, ObjectAndArrayFormsAndErrors) {
    auto obj = decode<PreviewBounds>(Json{{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}, {"extra", true}});
    auto arr = decode<PreviewBounds>(Json::array({10, 20, 300, 200}));
    ASSERT_TRUE(obj);
    ASSERT_TRUE(arr);
    EXPECT_EQ(obj->x, arr->x);
    EXPECT_EQ(obj->y, arr->y);
    EXPECT_EQ(obj->width, arr->width);
    EXPECT_EQ(obj->height, arr->height);
    EXPECT_EQ(decode<PreviewBounds>(Json::array({1, 2, 3})).error(),
              "invalid length 3, expected struct PreviewBounds with 4 elements");
    EXPECT_EQ(decode<PreviewBounds>(Json{{"x", 1}, {"y", 2}, {"width", 3}}).error(), "missing field `height`");
    EXPECT_EQ(decode<PreviewBounds>(Json{{"x", nullptr}, {"y", 2}, {"width", 3}, {"height", 4}}).error(),
              "invalid type: null, expected f64");
    // Decoding checks shape and number type, not range: negative positions, a zero width and a
    // negative height all pass. JSON text cannot spell NaN, so that case goes straight to
    // check_bounds.
    EXPECT_TRUE(decode<PreviewBounds>(Json::array({-9999, -9999, 0, -5})));
    EXPECT_FALSE(shell::check_bounds({0, 0, std::nan(""), 1}));
}

TEST(PreviewAddresses, OnlyWebAddressesAndBlankMayBeShown) {
    // The scheme is compared without regard to case, and about:blank is the one about: address
    // accepted here.
    for (const char* ok : {"http://localhost:3000/", "HTTPS://example.com", "about:blank"})
        EXPECT_TRUE(preview_may_show(ok)) << ok;
    // The blob: address contains http: further in, so a search for a web scheme anywhere in the
    // text would wrongly let it through.
    for (const char* no : {"file:///etc/passwd", "moriv-app://localhost/index.html", "javascript:alert(1)",
                           "data:text/html,hi", "about:config", "blob:http://x/1", "ftp://x/"})
        EXPECT_FALSE(preview_may_show(no)) << no;
    EXPECT_TRUE(parse_preview_url("http://localhost:5173/a?b#c"));
    EXPECT_FALSE(parse_preview_url("not a url"));
    EXPECT_FALSE(parse_preview_url(""));
    EXPECT_EQ(parse_preview_url("http://").error(), "empty host");
}

TEST(PreviewCommands, WithoutAViewEveryCommandAnswersNull) {
    Harness h;
    // The harness manages only the server and preview states, so the view registry is added here,
    // with nothing in it.
    h.states->manage(std::make_shared<shell::ChildViews>());
    Json bounds = {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}};
    struct Call {
        const char* name;
        Json args;
    };
    // preview_destroy stands twice to show that repeating it is no error.
    for (const auto& [name, args] :
         {Call{"preview_resize", {{"bounds", bounds}}}, Call{"preview_reload", {}},
          Call{"preview_execute_js", {{"expression", "1"}}}, Call{"preview_click", {{"selector", "#a"}}},
          Call{"preview_fill", {{"selector", "#a"}, {"value", "v"}}}, Call{"preview_hover", {{"selector", "#a"}}},
          Call{"preview_inspect", {{"selector", "#a"}}}, Call{"preview_snapshot", {}},
          Call{"preview_screenshot", {{"requestId", "r1"}}}, Call{"preview_set_color_scheme", {{"scheme", "dark"}}},
          Call{"preview_destroy", {}}, Call{"preview_destroy", {}}}) {
        // Calls written with `{}` hold a null Json, which is turned into an empty argument object
        // here.
        auto r = h.call(name, args.is_null() ? Json::object() : args);
        ASSERT_TRUE(r) << name << ": " << r.error();
        EXPECT_TRUE(r->is_null()) << name;
    }
    EXPECT_TRUE(h.sink->events().empty());
    // Arguments are decoded even when there is no view: malformed bounds give an error, not the
    // null answer.
    auto bad = h.call("preview_resize", Json{{"bounds", Json::array({1, 2, 3})}});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("struct PreviewBounds with 4 elements"), std::string::npos) << bad.error();
}

// The bridge starts before the main window is looked up, so the failed lookup has to give its port
// back. The test reads the port from the log and waits until nothing accepts connections there.
TEST(PreviewCommands, NavigateWithoutMainWindowReleasesItsBridge) {
    Harness h;
    h.states->manage(std::make_shared<shell::ChildViews>());
    // The capture must exist before the call, since the port is known only from the line logged
    // during it.
    test::LogCapture log;
    auto r = h.call("preview_navigate", Json{{"url", "http://localhost:3000"},
                                             {"bounds", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Main window not found");
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    const std::string prefix = "[DevTools] bridge started on port ";
    // rfind with position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u);
    auto port = static_cast<std::uint16_t>(std::stoi(lines[0].substr(prefix.size())));
    // The port may close a little after the command returns, so each try opens a fresh connection
    // until one is refused.
    EXPECT_TRUE(test::eventually([&] { return !previewtest::WsClient(port).connected(); }));
    // Still empty: the next command finds no view.
    EXPECT_TRUE(h.call("preview_reload"));
    EXPECT_FALSE(log.has("[DevTools] bridge stopped"));
}

TEST(PreviewAutomation, ArgumentsStayData) {
    // A selector with quotes, backslashes, a line break and the value placeholder stays one string.
    std::string sel = "a[title=\"x\\\"]\n__VAL__');alert(1);//";
    std::string script = automation_script("(function (a) { return a; })", Json{{"selector", sel}, {"value", "v"}});
    // The first "})" ends the function expression, so the next parenthesis opens its argument
    // list.
    auto open = script.find('(', script.find("})") + 1);
    ASSERT_NE(open, std::string::npos);
    // Leaves out the script's last two characters, which follow the argument: with 40 characters
    // and `open` at 29, it takes the 8 from 30 to 37.
    std::string arg = script.substr(open + 1, script.size() - open - 3);
    Json parsed = Json::parse(arg);
    EXPECT_EQ(parsed["selector"], sel);
    EXPECT_EQ(parsed["value"], "v");
    // Invalid UTF-8 is replaced rather than thrown on.
    EXPECT_NO_THROW(automation_script("f", Json{{"selector", std::string("\xff")}}));
}

}  // namespace
}  // namespace moriv
