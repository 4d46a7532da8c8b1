// A call's answer as the page's bridge script takes it: the value the host hands WebKit, decoded
// by the real bridge in a JavaScript context of its own, against what the page got when every
// answer was the JSON text of {"ok": value} parsed there.
#include <gtest/gtest.h>

#include <string>

#include "lib/json.hpp"
#include "shell/ipc_script.hpp"
#include "shell/reply.hpp"

using moriv::Json;
using moriv::shell::reply_value;

namespace {

// Each test gets a JavaScript context with just enough of a page for the bridge script to load.
// The stub postMessage resolves with whatever globalThis.__reply holds at the time of the call, so
// a test swaps in the next answer without loading the bridge again.
class BridgeReply : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = jsc_context_new();
        // The page's globals come first, so that the bridge script finds window, document and the
        // message handler when it runs.
        eval(R"(
          globalThis.window = globalThis;
          globalThis.document = { addEventListener() {} };
          window.webkit = { messageHandlers: { moriv: { postMessage: () => Promise.resolve(globalThis.__reply) } } };)");
        eval(moriv::shell::ipc_script("k", "main"));
    }
    void TearDown() override { g_object_unref(ctx_); }

    // Runs code and gives its result as a string. An exception becomes a test failure and is then
    // cleared, or the next eval would report it a second time.
    std::string eval(const std::string& code) {
        JSCValue* v = jsc_context_evaluate(ctx_, code.data(), static_cast<gssize>(code.size()));
        if (JSCException* e = jsc_context_get_exception(ctx_)) {
            ADD_FAILURE() << jsc_exception_get_message(e);
            jsc_context_clear_exception(ctx_);
        }
        // Read as bytes with a length, so a NUL in the result does not cut it short.
        GBytes* bytes = jsc_value_to_string_as_bytes(v);
        gsize n = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
        // GLib may give a null pointer for empty bytes; n is 0 then and the string comes out
        // empty.
        std::string out(data ? data : "", n);
        g_bytes_unref(bytes);
        g_object_unref(v);
        return out;
    }

    // The settled call as JSON text ({"ok": …} or {"err": …}), through the bridge's invoke.
    std::string through_bridge(JSCValue* reply) {
        jsc_context_set_value(ctx_, "__reply", reply);
        // The then callbacks run as microtasks, which are drained before the evaluate call
        // returns, so the next eval reads the settled text. If the promise never settles,
        // 'unsettled' stays and fails the comparison.
        eval(R"(globalThis.__out = 'unsettled';
          __MORIV_IPC__.invoke('x').then((v) => { __out = JSON.stringify({ ok: v }); },
                                         (e) => { __out = JSON.stringify({ err: e }); });)");
        return eval("__out");
    }

    // What the page got from the answer written whole as JSON (the host's former reply).
    std::string as_json_text(const char* key, const Json& value) {
        // The replace handler turns bad UTF-8 into U+FFFD where dump would otherwise throw. A NUL
        // is written as an escape, so c_str below still passes the whole text.
        std::string text = Json{{key, value}}.dump(-1, ' ', false, Json::error_handler_t::replace);
        JSCValue* v = jsc_value_new_string(ctx_, text.c_str());
        jsc_context_set_value(ctx_, "__old", v);
        g_object_unref(v);
        // Parsing and writing again gives both sides the engine's own formatting, so the
        // comparison is about values and not about how the JSON was spelled.
        return eval("JSON.stringify(JSON.parse(__old))");
    }

    JSCContext* ctx_ = nullptr;
};

// Whole 37-byte lines are added until 1,048,576 is reached, which ends at 28,340 lines or
// 1,048,580 bytes. All of it is ASCII, with quotes, backslashes, tabs and 0x7f among it.
std::string big_ascii_text() {
    std::string s;
    while (s.size() < 1'048'576) s += "export const x = \"a\\tb\";\r\n\t// \x7f line\n";
    return s;
}

TEST_F(BridgeReply, AnswersDecodeAsTheirJsonText) {
    struct Case {
        const char* name;
        const char* key;
        Json value;
        bool as_itself;  // a string in an object, not JSON text
    };
    // Only a string of valid UTF-8 without a NUL is expected as an object, under "ok" and "err"
    // alike. Bad bytes, numbers, null, booleans, lists and records are expected as JSON text.
    const Case cases[] = {
        {"ascii text", "ok", "hello", true},
        {"empty text", "ok", "", true},
        {"quotes, escapes and controls", "ok", "a\"b\\c\r\n\t\x01\x1f\x7f/", true},
        {"two-, three- and four-byte characters", "ok", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"byte order mark first", "ok", "\xef\xbb\xbftext", true},
        {"line and paragraph separators", "ok",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         true},
        {"noncharacters and the last code point", "ok", "\xef\xbf\xbe\xef\xbf\xbf\xf4\x8f\xbf\xbf", true},
        {"1 MiB of code", "ok", big_ascii_text(), true},
        {"a NUL inside", "ok", std::string("a\0b", 3), false},
        {"a stray continuation byte", "ok", "a\x80z", false},
        {"a cut sequence at the end", "ok", "a\xe2\x82", false},
        {"an overlong form", "ok", "\xc0\xaf", false},
        {"an encoded surrogate", "ok", "\xed\xa0\x80", false},
        {"bytes past U+10FFFF", "ok", "\xf4\x90\x80\x80", false},
        {"null", "ok", nullptr, false},
        {"a number", "ok", 42.5, false},
        {"a boolean", "ok", true, false},
        {"a record", "ok", Json{{"b", 1}, {"a", Json::array({"x", nullptr})}}, false},
        {"a list of texts", "ok", Json::array({"\xf0\x9f\x98\x80", "\xff"}), false},
        {"an error text", "err", "File too large (>1MB)", true},
        {"an error text with a bad byte", "err", "Not a file: /tmp/\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JSCValue* reply = reply_value(ctx_, c.key, c.value);
        // The form is checked apart from the value, since both forms must decode to the same thing
        // in the end.
        EXPECT_EQ(jsc_value_is_object(reply), c.as_itself);
        EXPECT_EQ(jsc_value_is_string(reply), !c.as_itself);
        std::string got = through_bridge(reply);
        g_object_unref(reply);
        EXPECT_EQ(got, as_json_text(c.key, c.value));
    }
}

}  // namespace
