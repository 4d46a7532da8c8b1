// The baseline for the app benchmarks: a bare GTK 3 + WebKitGTK 4.1 window that loads one static
// page from a custom scheme and shows itself when the load finishes.
//
//   bench_bare_view [--title T] [--calls N] [--warmup W] [--mode M] [--automation] [--composited]
//
// Without --calls it only shows the window and stays (the start-up baseline; the caller stops it).
// With --calls the page makes W + N sequential calls through a script message handler with reply,
// times the last N with performance.now(), prints one JSON line of figures and the program ends.
// The page's call is the app bridge's: JSON text out, JSON text back. --mode says what the host does
// before it answers, so the cost of each layer of the app's pipeline shows on its own:
//   immediate   answers a fixed text at once (the bare platform round trip)
//   json        parses the message like the app and writes the answer with the JSON library
//   hop         json + a trip to a worker thread and back to the main loop (a plain pool queue)
//   dispatcher  json + the real command registry with the app's serial command thread
// With --trace the hop and dispatcher modes also print, on a second JSON line, where a call's time
// goes on the host: until the task starts on the worker, the task, until the main loop runs the
// answer (medians of the timed calls, in microseconds).
// With --automation it can be driven by WebKitWebDriver (browser name "Bare") like the app, and the
// page offers its call as window.__BENCH__.invoke for the driver's own loop.
// The view draws without composited layers, as the app's own views do; --composited keeps WebKit's
// default policy instead (the preview's and academy's child views in the app).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call_loop.hpp"
#include "lib/command.hpp"
#include "lib/state_registry.hpp"
#include "lib/work_queue.hpp"
#include "platform/locale.hpp"
#include "shell/command_thread.hpp"
#include "shell/ipc_message.hpp"
#include "shell/main_thread.hpp"

using namespace moriv;

namespace {

enum class Mode { Immediate, Json, Hop, Dispatcher };

using Clock = std::chrono::steady_clock;

// One call's stamps on the host: the message on the main thread, the task's start and end on the
// worker, the answer's task on the main thread.
struct Stamps {
    Clock::time_point call, start, end, back;
};

double us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

struct Bench {
    std::string title = "Bare";
    int calls = 0;
    int warmup = 50;
    Mode mode = Mode::Immediate;
    bool automation = false;
    bool composited = false;
    bool trace = false;
    std::vector<Stamps> stamps;  // main thread only
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    bool shown = false;
    std::shared_ptr<WorkQueue> worker;
    std::unique_ptr<CommandRegistry> registry;
};

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title>
<style>html,body{margin:0;height:100%;background:#08080a;color:#e8e4dc;font:14px sans-serif}
body{display:flex;align-items:center;justify-content:center}</style></head>
<body><div>bench</div>
<script>
(function () {
  const calls = __CALLS__, warmup = __WARMUP__;
  const handler = window.webkit.messageHandlers.bench;
  // The same shape as the app's bridge: a JSON message out, a JSON envelope back.
  function invoke(cmd, args) {
    const text = JSON.stringify({ key: 'k', cmd: String(cmd), args: args === undefined ? {} : args });
    return handler.postMessage(text).then(function (reply) {
      const r = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(r, 'err')) throw r.err;
      return r.ok;
    });
  }
  Object.defineProperty(window, '__BENCH__', { value: Object.freeze({ invoke: invoke }) });
  __LOOP__
  if (!calls) return;
  window.addEventListener('load', function () {
    callLoop(function () { return invoke('get_os_locale'); }, calls, warmup).then(
      function (r) { window.webkit.messageHandlers.report.postMessage(JSON.stringify(r)); },
      function (e) { window.webkit.messageHandlers.report.postMessage(JSON.stringify({ error: String(e) })); });
  });
})();
</script></body></html>
)HTML";

std::string page_text(const Bench& b) {
    std::string page = kPage;
    auto put = [&](const std::string& what, const std::string& with) {
        auto at = page.find(what);
        if (at != std::string::npos) page.replace(at, what.size(), with);
    };
    put("__CALLS__", std::to_string(b.calls));
    put("__WARMUP__", std::to_string(b.warmup));
    put("__LOOP__", kCallLoop);
    return page;
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    auto* b = static_cast<Bench*>(data);
    auto* body = new std::string(page_text(*b));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Answers with a JSON string value, as the app does.
void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text) {
    JSCValue* v = jsc_value_new_string(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
}

struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
    Pending(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), ctx(JSC_CONTEXT(g_object_ref(c))) {}
    ~Pending() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
    }
};

// The app's way back to the main loop from another thread.
void on_main(std::function<void()> fn) { shell::run_on_main(std::move(fn)); }

// The dispatcher runs the handler on its worker: the handler's start is taken there.
thread_local Clock::time_point t_started;

std::string envelope(const Answer& a) {
    Json out = a ? Json{{"ok", *a}} : Json{{"err", a.error()}};
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* b = static_cast<Bench*>(data);
    JSCContext* ctx = jsc_value_get_context(value);
    if (b->mode == Mode::Immediate) {
        answer(reply, ctx, R"({"ok":"en"})");
        return TRUE;
    }
    gchar* raw = jsc_value_to_string(value);
    auto parsed = shell::parse_ipc_message(raw ? raw : "");
    g_free(raw);
    if (!parsed) {
        answer(reply, ctx, envelope(std::unexpected(parsed.error())));
        return TRUE;
    }
    switch (b->mode) {
        case Mode::Json: answer(reply, ctx, envelope(Json(platform::preferred_ui_language()))); break;
        case Mode::Hop: {
            auto pending = std::make_shared<Pending>(reply, ctx);
            Stamps st{Clock::now(), {}, {}, {}};
            // The reply is moved into the main-loop task, so its last reference goes on the main
            // thread: WebKit and JSC objects must not be released anywhere else.
            b->worker->post([b, pending, st]() mutable {
                st.start = Clock::now();
                Answer a = Json(platform::preferred_ui_language());
                st.end = Clock::now();
                on_main([b, pending = std::move(pending), a = std::move(a), st]() mutable {
                    st.back = Clock::now();
                    if (b->trace) b->stamps.push_back(st);
                    answer(pending->reply, pending->ctx, envelope(a));
                });
            });
            break;
        }
        case Mode::Dispatcher: {
            auto pending = std::make_shared<Pending>(reply, ctx);
            Stamps st{Clock::now(), {}, {}, {}};
            // The handler stamps its start (see locale_answer); the responder stamps the end.
            bool known =
                b->registry->dispatch(parsed->cmd, std::move(parsed->payload), [b, pending, st](Answer a) mutable {
                    st.start = t_started;
                    st.end = Clock::now();
                    on_main([b, pending = std::move(pending), a = std::move(a), st]() mutable {
                        st.back = Clock::now();
                        if (b->trace) b->stamps.push_back(st);
                        answer(pending->reply, pending->ctx, envelope(a));
                    });
                });
            if (!known) answer(reply, ctx, envelope(std::unexpected("Command " + parsed->cmd + " not found")));
            break;
        }
        case Mode::Immediate: break;
    }
    return TRUE;
}

void print_trace(const Bench& b);

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::printf("%s\n", text ? text : "{}");
    print_trace(*static_cast<Bench*>(data));
    std::fflush(stdout);
    g_free(text);
    gtk_main_quit();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* b = static_cast<Bench*>(data);
    if (event != WEBKIT_LOAD_FINISHED || b->shown) return;
    b->shown = true;
    gtk_widget_show(b->window);
}

std::string locale_answer() {
    t_started = Clock::now();
    return platform::preferred_ui_language();
}

// Where a call's host time went, over the last `calls` answers (the warm-up left out).
void print_trace(const Bench& b) {
    if (!b.trace || b.stamps.empty()) return;
    std::vector<Stamps> timed(b.stamps.end() - std::min<std::size_t>(b.stamps.size(), b.calls), b.stamps.end());
    auto med = [&](auto f) {
        std::vector<double> v;
        for (const auto& s : timed) v.push_back(f(s));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto p90 = [&](auto f) {
        std::vector<double> v;
        for (const auto& s : timed) v.push_back(f(s));
        std::sort(v.begin(), v.end());
        return v[v.size() * 9 / 10];
    };
    std::printf(
        "{\"trace\":{\"calls\":%zu,\"toWorkerUs\":%.1f,\"taskUs\":%.1f,\"toMainUs\":%.1f,\"hostUs\":%.1f,"
        "\"toWorkerP90Us\":%.1f,\"toMainP90Us\":%.1f}}\n",
        timed.size(), med([](const Stamps& s) { return us(s.call, s.start); }),
        med([](const Stamps& s) { return us(s.start, s.end); }), med([](const Stamps& s) { return us(s.end, s.back); }),
        med([](const Stamps& s) { return us(s.call, s.back); }),
        p90([](const Stamps& s) { return us(s.call, s.start); }),
        p90([](const Stamps& s) { return us(s.end, s.back); }));
}

bool parse_args(int argc, char** argv, Bench& b) {
    for (int i = 1; i < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--automation") {
            b.automation = true;
            --i;
            continue;
        }
        if (a == "--trace") {
            b.trace = true;
            --i;
            continue;
        }
        if (a == "--composited") {
            b.composited = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string v = argv[i + 1];
        if (a == "--title") b.title = v;
        else if (a == "--calls") b.calls = std::atoi(v.c_str());
        else if (a == "--warmup") b.warmup = std::atoi(v.c_str());
        else if (a == "--mode") {
            if (v == "immediate") b.mode = Mode::Immediate;
            else if (v == "json") b.mode = Mode::Json;
            else if (v == "hop") b.mode = Mode::Hop;
            else if (v == "dispatcher") b.mode = Mode::Dispatcher;
            else return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Bench b;
    if (!parse_args(argc, argv, b)) {
        std::fprintf(stderr,
                     "usage: %s [--title T] [--calls N] [--warmup W] [--mode immediate|json|hop|dispatcher] "
                     "[--automation] [--composited] [--trace]\n",
                     argv[0]);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    if (b.mode == Mode::Hop) b.worker = std::make_shared<WorkQueue>("bench-worker", 1);
    if (b.mode == Mode::Dispatcher) {
        b.worker = shell::make_command_thread();
        Executors ex;
        ex.main = [](Task t) { on_main(std::move(t)); };
        ex.command = [q = b.worker](Task t) { q->post(std::move(t)); };
        ex.blocking = ex.command;
        b.registry = std::make_unique<CommandRegistry>(std::make_shared<StateRegistry>(), AppHandle(), ex);
        b.registry->add("get_os_locale", Runs::Command, &locale_answer);
    }

    // A data folder of its own under the user's folders, as the app keeps one.
    std::string base = std::string(g_get_user_data_dir()) + "/moriv-bench-bare/webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/moriv-bench-bare/webview";
    g_mkdir_with_parents(base.c_str(), 0700);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                     "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context, "bench", serve_page, &b, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
    if (b.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Bare");
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                                                  return static_cast<Bench*>(data)->view;
                                              }),
                                              data);
                         }),
                         &b);
    }

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_call), &b);
    webkit_user_content_manager_register_script_message_handler(ucm, "report");
    g_signal_connect(ucm, "script-message-received::report", G_CALLBACK(on_report), &b);

    b.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(b.window), b.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(b.window), 1400, 900);
    gtk_window_set_position(GTK_WINDOW(b.window), GTK_WIN_POS_CENTER);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                              "is-controlled-by-automation", b.automation ? TRUE : FALSE, nullptr));
    b.view = view;
    g_object_unref(ucm);
    if (!b.composited)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA bg{8 / 255.0, 8 / 255.0, 10 / 255.0, 1};
    webkit_web_view_set_background_color(view, &bg);
    gtk_container_add(GTK_CONTAINER(b.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &b);
    g_signal_connect(b.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The automation session ends by closing its view.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }),
                     b.window);
    webkit_web_view_load_uri(view, "bench://localhost/index.html");
    gtk_main();
    if (b.worker) b.worker->shutdown();
    return 0;
}
