#include <spdlog/spdlog.h>

#include <cstdio>

#include "platform/random.hpp"
#include "shell/assets/assets.hpp"
#include "shell/gtk_app.hpp"
#include "shell/icon.hpp"
#include "shell/ipc_message.hpp"
#include "shell/ipc_script.hpp"
#include "shell/permissions/permissions.hpp"

namespace moriv::shell {

namespace {

struct MainTask {
    std::function<void()> fn;
};

gboolean run_main_task(gpointer data) {
    auto* t = static_cast<MainTask*>(data);
    try {
        t->fn();
    } catch (const std::exception& e) {
        spdlog::error("main-thread task failed: {}", e.what());
    }
    return G_SOURCE_REMOVE;
}

void free_main_task(gpointer data) { delete static_cast<MainTask*>(data); }

std::string random_key() {
    auto hex = platform::random_hex(16);
    if (!hex) throw std::runtime_error("no random source");
    return *hex;
}

std::string page_address(const std::string& url) {
    std::string path = url;
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return std::string(kAppOrigin) + "/" + path;
}

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto res = assets::serve_request(*app->context().assets, uri ? uri : "", kAppOrigin);
    auto* body = new std::string(std::move(res.body));
    const auto length = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, res.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", res.content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", res.allow_origin.c_str());
    if (res.csp) soup_message_headers_append(headers, "Content-Security-Policy", res.csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void run_on_main(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return;
    }
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_main_task, new MainTask{std::move(task)}, free_main_task);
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

void EventHub::emit(std::string_view event, Json payload) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!app_) return;
        queue_.emplace_back(std::string(event), std::move(payload));
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (schedule) {
        // Always through the main loop, so events emitted by a command follow its answer.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_main_task, new MainTask{[this] { drain(); }},
                                   free_main_task);
    }
}

void EventHub::detach() {
    std::lock_guard<std::mutex> l(mutex_);
    app_ = nullptr;
    queue_.clear();
}

void EventHub::drain() {
    std::vector<std::pair<std::string, Json>> batch;
    GtkApp* app;
    {
        std::lock_guard<std::mutex> l(mutex_);
        batch.swap(queue_);
        scheduled_ = false;
        app = app_;
    }
    if (!app || batch.empty()) return;
    Json items = Json::array();
    for (auto& [name, payload] : batch) items.push_back(Json::array({name, std::move(payload)}));
    std::string script = "window.__MORIV_IPC__&&window.__MORIV_IPC__.__deliver(" +
                         items.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
    for (PageView* page : app->app_pages())
        webkit_web_view_evaluate_javascript(page->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
}

GtkApp::GtkApp(Context ctx, std::shared_ptr<StateRegistry> states, std::vector<std::string> plugins, RunOptions options)
    : ctx_(std::move(ctx)),
      states_(std::move(states)),
      plugins_(std::move(plugins)),
      options_(options),
      message_key_(random_key()),
      hub_(std::make_shared<EventHub>(this)) {}

GtkApp::~GtkApp() {
    hub_->detach();
    // Workers may sit in a long command (a hanging git, say); the process is ending anyway,
    // so they are left to the exit instead of being joined here.
    (void)command_thread_.release();
    (void)runtime_.release();
    (void)registry_.release();
    if (loop_) g_main_loop_unref(loop_);
}

bool GtkApp::has_plugin(const std::string& name) const {
    for (const auto& p : plugins_)
        if (p == name) return true;
    return false;
}

PageView* GtkApp::find_window(const std::string& label) {
    for (auto& p : pages_)
        if (p->window_label == label) return p.get();
    return nullptr;
}

std::vector<std::string> GtkApp::window_labels() const {
    std::vector<std::string> out;
    for (const auto& p : pages_) out.push_back(p->window_label);
    return out;
}

std::vector<PageView*> GtkApp::app_pages() {
    std::vector<PageView*> out;
    for (auto& p : pages_)
        if (is_local(*p)) out.push_back(p.get());
    return out;
}

bool GtkApp::is_local(const PageView& page) const {
    const char* uri = webkit_web_view_get_uri(page.view);
    if (!uri) return false;
    std::string u = uri;
    std::string origin = kAppOrigin;
    return u == origin || u.rfind(origin + "/", 0) == 0;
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
    if (decision.kind == permissions::Decision::Plugin) {
        const Json& args = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : Json::object();
        handle_plugin_command(*this, *page, decision.plugin, decision.command, args, answer);
        return;
    }
    // The reply holds WebKit objects: its last reference must go on the main thread, so the
    // responder hands its own reference over instead of keeping it on the worker.
    bool known = registry_->dispatch(cmd, std::move(payload), [answer](Answer a) mutable {
        run_on_main([answer = std::move(answer), a = std::move(a)] {
            if (a) answer->ok(*a);
            else answer->err(a.error());
        });
    });
    if (!known) answer->err("Command " + cmd + " not found");
}

WebKitWebView* GtkApp::create_view(const WindowDef& def, bool controlled) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string allow = std::string(kAppOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(ipc_script(message_key_, def.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "moriv", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::moriv", G_CALLBACK(message_cb), this);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", ucm, "is-controlled-by-automation",
                                              controlled ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);  // the view keeps it
    WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_enable_javascript(settings, TRUE);
    if (def.background_color) {
        GdkRGBA c{def.background_color->r / 255.0, def.background_color->g / 255.0, def.background_color->b / 255.0,
                  def.background_color->a / 255.0};
        webkit_web_view_set_background_color(view, &c);
    }
    return view;
}

void GtkApp::create_window(const WindowDef& def) {
    auto page = std::make_unique<PageView>();
    page->window_label = def.label;
    page->webview_label = def.label;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    page->window = GTK_WINDOW(window);
    gtk_window_set_title(page->window, def.title.value_or(ctx_.identity.product_name).c_str());
    gtk_window_set_default_size(page->window, def.width, def.height);
    gtk_window_set_resizable(page->window, def.resizable);
    gtk_window_set_decorated(page->window, def.decorations);
    gtk_window_set_keep_above(page->window, def.always_on_top);
    gtk_window_set_skip_taskbar_hint(page->window, def.skip_taskbar);
    gtk_window_set_deletable(page->window, def.closable);
    gtk_window_set_accept_focus(page->window, def.focus);
    if (!def.resizable) gtk_widget_set_size_request(window, def.width, def.height);
    if (def.center) gtk_window_set_position(page->window, GTK_WIN_POS_CENTER);
    if (def.min_width || def.min_height) {
        GdkGeometry g{};
        g.min_width = def.min_width.value_or(1);
        g.min_height = def.min_height.value_or(1);
        gtk_window_set_geometry_hints(page->window, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    if (def.background_color) {
        // Paint the window itself before the web view has drawn anything.
        GtkCssProvider* css = gtk_css_provider_new();
        char rule[96];
        std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", def.background_color->r,
                      def.background_color->g, def.background_color->b, def.background_color->a / 255.0);
        gtk_css_provider_load_from_data(css, rule, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }

    bool controlled = options_.automation && def.label == "main";
    page->view = create_view(def, controlled);
    page->ucm = webkit_web_view_get_user_content_manager(page->view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page->view));
    gtk_widget_show(GTK_WIDGET(page->view));

    PageView* raw = page.get();
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         auto* pv = static_cast<PageView*>(p);
                         pv->window = nullptr;
                     }),
                     raw);
    g_object_set_data(G_OBJECT(window), "moriv-app", this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer p) {
                         auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(w), "moriv-app"));
                         app->on_window_destroyed(static_cast<PageView*>(p));
                     }),
                     raw);
    // A web view asking to close (window.close, or the automation session) closes its window.
    g_signal_connect(page->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                         auto* pv = static_cast<PageView*>(p);
                         if (pv->window) gtk_widget_destroy(GTK_WIDGET(pv->window));
                     }),
                     raw);

    pages_.push_back(std::move(page));
    webkit_web_view_load_uri(raw->view, page_address(def.url).c_str());
    if (def.visible) gtk_widget_show(window);
}

void GtkApp::on_window_destroyed(PageView* page) {
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        if (it->get() != page) continue;
        pages_.erase(it);
        break;
    }
    if (pages_.empty() && loop_) g_main_loop_quit(loop_);
}

std::expected<void, std::string> GtkApp::start(const std::function<void(CommandRegistry&)>& register_commands) {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));

    command_thread_ = std::make_unique<WorkQueue>("moriv-commands", 1);
    runtime_ = std::make_unique<WorkQueue>("moriv-runtime", 6);
    Executors ex;
    ex.main = [](Task t) { run_on_main(std::move(t)); };
    ex.command = [q = command_thread_.get()](Task t) { q->post(std::move(t)); };
    ex.runtime = [q = runtime_.get()](Task t) { q->post(std::move(t)); };
    registry_ = std::make_unique<CommandRegistry>(states_, handle(), ex);
    if (register_commands) register_commands(*registry_);

    // A fixed data folder, so the pages' local storage survives a restart.
    std::string base = std::string(g_get_user_data_dir()) + "/" + ctx_.identity.identifier + "/webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + ctx_.identity.identifier + "/webview";
    g_mkdir_with_parents(base.c_str(), 0700);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                     "base-cache-directory", cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(web_context_, kAppScheme, scheme_request_cb, this, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(sec, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAppScheme);

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Moriv");
                             webkit_application_info_set_version(info, 0, 5, 7);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                                  auto* app = static_cast<GtkApp*>(self);
                                                  PageView* main = app->find_window("main");
                                                  return main ? main->view : nullptr;
                                              }),
                                              self);
                         }),
                         this);
    }

    const auto& icon = default_window_icon();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
    GList* icons = g_list_append(nullptr, pixbuf);
    gtk_window_set_default_icon_list(icons);
    g_list_free(icons);
    g_object_unref(pixbuf);

    loop_ = g_main_loop_new(nullptr, FALSE);
    for (const auto& def : ctx_.windows)
        if (def.create) create_window(def);
    return {};
}

void GtkApp::run_loop() {
    if (!pages_.empty()) g_main_loop_run(loop_);
}

Builder::Builder() : states_(std::make_shared<StateRegistry>()) {}

Builder& Builder::plugin(std::string name) {
    plugins_.push_back(std::move(name));
    return *this;
}

Builder& Builder::setup(std::function<void(Application&)> hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(std::function<void(CommandRegistry&)> register_commands) {
    register_commands_ = std::move(register_commands);
    return *this;
}

std::expected<void, std::string> Builder::run(Context context, RunOptions options) {
    GtkApp app(std::move(context), states_, plugins_, options);
    if (auto started = app.start(register_commands_); !started) return started;
    if (setup_) setup_(app);
    app.run_loop();
    return {};
}

}  // namespace moriv::shell
