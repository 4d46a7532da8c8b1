#include "shell/reply.hpp"

#include <deque>

namespace moriv::shell {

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

void Reply::ok(const Json& value) { send(Json{{"ok", value}}); }
void Reply::err(const std::string& text) { send(Json{{"err", text}}); }

void Reply::send(const Json& envelope) {
    if (sent_) return;
    sent_ = true;
    std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* v = jsc_value_new_string(ctx_, text.c_str());
    webkit_script_message_reply_return_value(reply_, v);
    g_object_unref(v);
}

}  // namespace moriv::shell
