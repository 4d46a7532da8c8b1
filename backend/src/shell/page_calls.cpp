// Page-to-host calls: the message of the bridge script, its key, the permission check, then the
// command registry; the answer goes back on the main thread.
#include <spdlog/spdlog.h>

#include <cstdio>
#include <stdexcept>

#include "platform/random.hpp"
#include "shell/gtk_app.hpp"
#include "shell/ipc_message.hpp"
#include "shell/main_thread.hpp"
#include "shell/permissions/permissions.hpp"
#include "shell/reply.hpp"

namespace moriv::shell {

std::string GtkApp::new_message_key() {
    auto hex = platform::random_hex(16);
    if (!hex) throw std::runtime_error("no random source");
    return *hex;
}

gboolean GtkApp::message_cb(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
    try {
        static_cast<GtkApp*>(self)->on_message(ucm, value, reply);
    } catch (const std::exception& e) {
        // The pending reply answers with a failure when it goes away.
        spdlog::error("page call failed: {}", e.what());
    }
    return TRUE;
}

void GtkApp::on_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply) {
    PageView* page = nullptr;
    for (auto& p : pages_)
        if (p->ucm == ucm) page = p.get();
    auto answer = std::make_shared<Reply>(reply, jsc_value_get_context(value));
    if (!page) {
        answer->err("unknown web view");
        return;
    }
    gchar* raw = jsc_value_to_string(value);
    auto parsed = parse_ipc_message(raw ? raw : "");
    g_free(raw);
    if (!parsed) {
        answer->err(parsed.error());
        return;
    }
    if (parsed->key != message_key_) {
        // Not from our bridge script: no answer at all. The expected key stays out of the log.
        std::fprintf(stderr, "IPC message with a wrong key dropped (received \"%s\")\n",
                     parsed->key.substr(0, 64).c_str());
        answer->drop();
        return;
    }
    const std::string& cmd = parsed->cmd;
    auto decision = permissions::decide(cmd, page->window_label, page->webview_label, is_local(*page));
    if (decision.kind == permissions::Decision::Refused) {
        answer->err(decision.refusal);
        return;
    }
    Payload payload = std::move(parsed->payload);
    // The shell's own commands read a bytes body as no arguments at all.
    if (decision.kind == permissions::Decision::Plugin && std::holds_alternative<Bytes>(payload))
        payload = Json::object();
    // The reply holds WebKit objects: its last reference must go on the main thread, so the
    // responder hands its own reference over instead of keeping it on the worker.
    bool known = registry_->dispatch(
        cmd, std::move(payload),
        [answer](Answer a) mutable {
            run_on_main([answer = std::move(answer), a = std::move(a)] {
                if (a) answer->ok(*a);
                else answer->err(a.error());
            });
        },
        Caller{page->window_label, page->webview_label});
    if (!known) answer->err("Command " + cmd + " not found");
}

}  // namespace moriv::shell
