// Start-up of the shell: the command registry with its threads, the web context with the app's
// scheme, the windows of the configuration, then the main loop.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <string_view>

#include "platform/heap.hpp"
#include "shell/child_view.hpp"
#include "shell/command_thread.hpp"
#include "shell/deep_link.hpp"
#include "shell/gtk_app.hpp"
#include "shell/icon.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_origin.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/scheme_handler.hpp"
#include "shell/single_instance.hpp"

namespace moriv::shell {

namespace {

// Every command of a shell with these plugins: the shell's own, then the application's.
void declare_commands(CommandRegistry& registry, const std::vector<std::string>& plugins,
                      const std::function<void(CommandRegistry&)>& register_commands) {
    register_shell_commands(registry, plugins);
    if (register_commands) register_commands(registry);
}

// The menu bar lies on the window's near-black background, where the theme's dark text is all but
// invisible: its top items get light text (about 8:1 on that background, 15:1 when pointed at).
constexpr const char* kMenuBarCss =
    "menubar { background-color: #08080a; box-shadow: none; border: none; }"
    "menubar > menuitem { color: #a1a1aa; }"
    "menubar > menuitem:hover, menubar > menuitem:focus {"
    "  color: #f4f4f5; background-color: #27272a; box-shadow: none; }"
    "menubar > menuitem:disabled { color: #8b8b94; }";

void style_menu_bar() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kMenuBarCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void set_default_icon() {
    const auto& icon = default_window_icon();
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
    GList* icons = g_list_append(nullptr, pixbuf);
    gtk_window_set_default_icon_list(icons);
    g_list_free(icons);
    g_object_unref(pixbuf);
}

}  // namespace

bool is_wayland(GdkDisplay* display) {
    // By its type's name: GDK's Wayland header is not needed for this one question.
    return display && std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkWaylandDisplay";
}

bool open_display() { return gtk_init_check(nullptr, nullptr) == TRUE; }

WebKitMemoryPressureSettings* web_memory_settings(const WebMemory& m) {
    WebKitMemoryPressureSettings* s = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(s, m.limit_mb);
    // WebKit refuses a conservative share that is not below the strict one of the moment, and a
    // strict one not above the conservative one: the conservative share goes below both first.
    webkit_memory_pressure_settings_set_conservative_threshold(
        s, std::min(m.conservative, webkit_memory_pressure_settings_get_strict_threshold(s) / 2));
    webkit_memory_pressure_settings_set_strict_threshold(s, m.strict);
    webkit_memory_pressure_settings_set_conservative_threshold(s, m.conservative);
    webkit_memory_pressure_settings_set_kill_threshold(s, 0);
    webkit_memory_pressure_settings_set_poll_interval(s, m.poll_seconds);
    return s;
}

GtkApp::GtkApp(Context ctx, std::shared_ptr<StateRegistry> states, std::vector<std::string> plugins, RunOptions options)
    : ctx_(std::move(ctx)),
      states_(std::move(states)),
      plugins_(std::move(plugins)),
      options_(options),
      message_key_(new_message_key()),
      page_origin_(page_origin()),
      hub_(std::make_shared<EventHub>(this)) {}

GtkApp::~GtkApp() {
    on_later_start(nullptr);
    if (place_timer_) g_source_remove(place_timer_);
    hub_->detach();
    // A command may still be queued or running (a hanging git, say): the queues only stop taking
    // more here; the pool's stop at quit gives what they hold its time. The registry, which holds
    // the queues, stays for those tasks until the process ends.
    if (command_thread_) command_thread_->close();
    if (blocking_) blocking_->close();
    if (remote_) remote_->close();
    (void)registry_.release();
    if (loop_) g_main_loop_unref(loop_);
}

void GtkApp::allow_automation() {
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

namespace {
// Remote calls waiting at once, over every connection; each waits at most its own time limit.
constexpr unsigned kRemoteWidth = 16;
}  // namespace

std::expected<void, std::string> GtkApp::start(const std::function<void(CommandRegistry&)>& register_commands) {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));

    // Both queues run on the shared worker pool: the commands one at a time in arrival order,
    // the blocking queue's up to six at once.
    command_thread_ = make_command_thread();
    blocking_ = std::make_shared<WorkQueue>("moriv-blocking", 6);
    // Calls that wait on an SSH server have a queue of their own: with all of its slots waiting on
    // a silent server, local files and git still answer at once.
    remote_ = std::make_shared<WorkQueue>("moriv-remote", kRemoteWidth);
    Executors ex;
    ex.main = [](Task t) { run_on_main(std::move(t)); };
    ex.command = [q = command_thread_](Task t) { q->post(std::move(t)); };
    ex.blocking = [q = blocking_](Task t) { q->post(std::move(t)); };
    ex.remote = [q = remote_](Task t) { q->post(std::move(t)); };
    // The shell's commands take the application as a state; it outlives every call.
    states_->manage(std::shared_ptr<GtkApp>(this, [](GtkApp*) {}));
    states_->manage(std::make_shared<ChildViews>(this));
    registry_ = std::make_unique<CommandRegistry>(states_, handle(), ex);
    declare_commands(*registry_, plugins_, register_commands);

    // A fixed data folder, so the pages' local storage survives a restart.
    std::string base = std::string(g_get_user_data_dir()) + "/" + ctx_.identity.identifier + "/webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + ctx_.identity.identifier + "/webview";
    g_mkdir_with_parents(base.c_str(), 0700);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                     "base-cache-directory", cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* memory = web_memory_settings(ctx_.web_memory);
    web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                   "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    // One page per window that never goes back or forward: no back-forward cache, a small memory cache.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_app_scheme(web_context_, *ctx_.assets);
    // The app's own pages may notify without asking first: WebKit takes a page's request only
    // during a click, and a process that ends in a background tab comes with none.
    g_signal_connect(web_context_, "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext* context, gpointer self) {
                         const std::string& origin = static_cast<GtkApp*>(self)->page_origin_;
                         WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(origin.c_str());
                         GList* allowed = g_list_append(nullptr, own);
                         webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
                         g_list_free(allowed);
                         webkit_security_origin_unref(own);
                     }),
                     this);
    if (options_.automation) allow_automation();
    set_default_icon();
    style_menu_bar();

    loop_ = g_main_loop_new(nullptr, FALSE);
    // The app's own C heap keeps the free space of what passed through it (the page's assets as
    // served, large listings, the inspector's messages); it goes back at WebKit's check interval,
    // off the main thread (the trim walks every arena).
    g_timeout_add_seconds(
        static_cast<guint>(ctx_.web_memory.poll_seconds),
        [](gpointer) -> gboolean {
            WorkPool::shared().post(platform::release_free_heap);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    const bool wayland = is_wayland(gdk_display_get_default());
    for (const auto& def : ctx_.windows)
        if (made_on(def, wayland)) create_window(def);
    // A later start of the program raises the main window, once the page has shown it (or brings
    // it back when the user hid it), and hands its link to the pages.
    on_later_start([this](std::optional<std::string> link, std::string startup_id) {
        if (PageView* main = find_window("main"); main && main->window) bring_back(*main, startup_id);
        if (!link) return;
        if (link->starts_with("file:")) handle().emit(events::FolderHandedOver{{std::move(*link)}});
        else deliver_deep_link(handle(), std::move(*link));
    });
    return {};
}

void GtkApp::run_loop() {
    if (!pages_.empty()) g_main_loop_run(loop_);
}

void keep_window_place(Application& app, std::optional<std::string> kept, std::function<void(std::string)> save) {
    if (auto* gtk = dynamic_cast<GtkApp*>(&app)) gtk->keep_main_place(std::move(kept), std::move(save));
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

Builder& Builder::on_page_reload(std::function<void()> hook) {
    on_page_reload_ = std::move(hook);
    return *this;
}

std::vector<CommandInfo> Builder::command_list() const {
    CommandRegistry registry(std::make_shared<StateRegistry>(), AppHandle{}, inline_executors());
    declare_commands(registry, plugins_, register_commands_);
    return registry.list();
}

Json Builder::describe_commands() const {
    CommandRegistry registry(std::make_shared<StateRegistry>(), AppHandle{}, inline_executors());
    declare_commands(registry, plugins_, register_commands_);
    return registry.describe();
}

std::expected<void, std::string> Builder::run(Context context, RunOptions options) {
    GtkApp app(std::move(context), states_, plugins_, options);
    app.on_page_reload(on_page_reload_);
    if (auto started = app.start(register_commands_); !started) return started;
    if (setup_) setup_(app);
    app.run_loop();
    release_instance();
    return {};
}

}  // namespace moriv::shell
