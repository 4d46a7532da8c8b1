#include "shell/reply.hpp"

#include <deque>
#include <string_view>

namespace moriv::shell {

namespace {
// Made from its length, not up to a NUL; an ASCII text stays one byte a character in the page.
JSCValue* string_value(JSCContext* ctx, std::string_view text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* v = jsc_value_new_string_from_bytes(ctx, bytes);
    g_bytes_unref(bytes);
    return v;
}
}  // namespace

JSCValue* reply_value(JSCContext* ctx, const char* key, const Json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (g_utf8_validate_len(text.data(), text.size(), nullptr)) {
            JSCValue* s = string_value(ctx, text);
            JSCValue* box = jsc_value_new_object(ctx, nullptr, nullptr);
            jsc_value_object_set_property(box, key, s);
            g_object_unref(s);
            return box;
        }
    }
    // The value written alone inside the object, not copied into one first.
    std::string json = "{" + Json(key).dump() + ":";
    json += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    json += '}';
    return string_value(ctx, json);
}

Reply::Reply(WebKitScriptMessageReply* reply, JSCContext* ctx)
    : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}

Reply::~Reply() {
    if (!sent_) err("the call was dropped without an answer");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(ctx_);
}

void Reply::drop() {
    // WebKit settles a call whose reply object goes away, so an unanswered call keeps its reply.
    // A bounded number are kept; a flood of forged calls cannot grow memory without end.
    static std::deque<WebKitScriptMessageReply*> kept;
    sent_ = true;
    kept.push_back(webkit_script_message_reply_ref(reply_));
    if (kept.size() > 256) {
        webkit_script_message_reply_unref(kept.front());
        kept.pop_front();
    }
}

void Reply::ok(const Json& value) { send("ok", value); }
void Reply::err(const std::string& text) { send("err", Json(text)); }

void Reply::send(const char* key, const Json& value) {
    if (sent_) return;
    sent_ = true;
    JSCValue* v = reply_value(ctx_, key, value);
    webkit_script_message_reply_return_value(reply_, v);
    g_object_unref(v);
}

}  // namespace moriv::shell
