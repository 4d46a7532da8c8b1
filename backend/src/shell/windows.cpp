// The application's windows: each a GtkWindow holding one web view on a page of the app's origin.
#include <spdlog/spdlog.h>
#include <algorithm>
#include <string>

#include "platform/gpu.hpp"
#include "platform/number_text.hpp"
#include "shell/child_view_gtk.hpp"
#include "shell/gtk_app.hpp"
#include "shell/ipc_script.hpp"
#include "shell/page_notifications.hpp"
#include "shell/page_origin.hpp"

namespace moriv::shell {

namespace {

std::string page_address(const std::string& origin, const std::string& url) {
    std::string path = url;
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return origin + "/" + path;
}

// The app's own pages offer no browser actions: Back, Forward, Stop and Reload mean nothing
// here, and a reload would restart the whole interface. A text field keeps the clipboard.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    webkit_context_menu_remove_all(menu);
    for (auto action :
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE})
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    return FALSE;
}

ScreenRect work_area(GdkMonitor* monitor) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    return {r.x, r.y, r.width, r.height};
}

// The work areas of the screens present, the primary one first.
std::vector<ScreenRect> work_areas(GdkDisplay* display) {
    std::vector<ScreenRect> out;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (primary) out.push_back(work_area(primary));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        if (GdkMonitor* m = gdk_display_get_monitor(display, i); m && m != primary) out.push_back(work_area(m));
    return out;
}

void set_minimum(GtkWindow* window, int width, int height) {
    GdkGeometry g{};
    g.min_width = std::max(1, width);
    g.min_height = std::max(1, height);
    gtk_window_set_geometry_hints(window, nullptr, &g, GDK_HINT_MIN_SIZE);
}

// How long a move or resize must rest before the new place is saved: a drag sends many.
constexpr unsigned kPlaceSettleMs = 400;

}  // namespace

PageView* GtkApp::find_window(const std::string& label) {
    for (auto& p : pages_)
        if (p->window_label == label) return p.get();
    return nullptr;
}

PageView* GtkApp::find_webview(const std::string& label) {
    for (auto& p : pages_)
        if (p->webview_label == label) return p.get();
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
    return shows_origin(uri, page_origin_);
}

WebKitWebView* GtkApp::create_view(const WindowDef& def, bool controlled) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string allow = user_script_pattern(page_origin_);
    const char* allow_list[] = {allow.c_str(), nullptr};
    std::string bridge = ipc_script(message_key_, def.label);
    if (page_origin_ != kAppOrigin) bridge = only_at_origin(page_origin_, bridge);
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "moriv", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::moriv", G_CALLBACK(message_cb), this);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              ucm, "is-controlled-by-automation", controlled ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);  // the view keeps it
    WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_enable_javascript(settings, TRUE);
    // The app's own pages need no WebGL or 3D layers; without composited layers the web
    // process keeps about half the memory. Child views (child_view.cpp) keep the default.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The terminal draws with WebGL where the view offers it. Without a GPU, WebGL is drawn in
    // software and costs the terminal twice the time of its own drawing: it is offered only then.
    webkit_settings_set_enable_webgl(settings, platform::has_gpu_render_node() ? TRUE : FALSE);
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
        const auto& bg = *def.background_color;
        std::string rule = "window { background-color: rgba(" + std::to_string(bg.r) + "," + std::to_string(bg.g) +
                           "," + std::to_string(bg.b) + "," + platform::format_number(bg.a / 255.0, 3) + "); }";
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }

    bool controlled = options_.automation && def.label == "main";
    page->view = create_view(def, controlled);
    page->ucm = webkit_web_view_get_user_content_manager(page->view);
    // A column, so a menu bar can go above the view (menu.cpp).
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // An overlay over the view, where child web views are laid (child_view.cpp).
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(page->view));
    gtk_box_pack_start(GTK_BOX(column), overlay, TRUE, TRUE, 0);
    g_object_set_data(G_OBJECT(window), kChildOverlayKey, overlay);
    gtk_widget_show(overlay);
    gtk_container_add(GTK_CONTAINER(window), column);
    gtk_widget_show(GTK_WIDGET(page->view));
    gtk_widget_show(column);
    serve_page_notifications(page->window, page->view);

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
    if (def.label == "main")
        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer app) -> gboolean {
                             spdlog::info("Window close requested");
                             static_cast<GtkApp*>(app)->request_quit();
                             return TRUE;
                         }),
                         this);
    g_signal_connect(page->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(page->view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer p) {
                         if (e != WEBKIT_LOAD_COMMITTED) return;
                         auto* app = static_cast<GtkApp*>(
                             g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(GTK_WIDGET(v))), "moriv-app"));
                         if (app) app->on_load_committed(static_cast<PageView*>(p));
                     }),
                     raw);
    // A page whose process stopped answering cannot take a close request: the user is asked.
    g_signal_connect(
        page->view, "notify::is-web-process-responsive", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer p) {
            if (webkit_web_view_get_is_web_process_responsive(v)) return;
            auto* app =
                static_cast<GtkApp*>(g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(GTK_WIDGET(v))), "moriv-app"));
            if (app) app->page_unresponsive(static_cast<PageView*>(p));
        }),
        raw);
    // A page whose process died answers nothing: closing must not wait for it.
    g_signal_connect(page->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p) {
                         static_cast<PageView*>(p)->close_listeners = 0;
                     }),
                     raw);
    // A web view asking to close (window.close, or the automation session) closes its window.
    g_signal_connect(page->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                         auto* pv = static_cast<PageView*>(p);
                         if (pv->window) gtk_widget_destroy(GTK_WIDGET(pv->window));
                     }),
                     raw);

    if (def.center && def.resizable) {
        // The first size fits the screen it opens on (a laptop's may be smaller than the size asked).
        auto areas = work_areas(gtk_widget_get_display(window));
        if (!areas.empty()) {
            ScreenRect r =
                fit_window(areas.front(), def.width, def.height, def.min_width.value_or(1), def.min_height.value_or(1));
            gtk_window_set_default_size(raw->window, r.width, r.height);
            set_minimum(raw->window, std::min(def.min_width.value_or(1), r.width),
                        std::min(def.min_height.value_or(1), r.height));
            if (!is_wayland(gtk_widget_get_display(window))) {
                gtk_window_set_position(raw->window, GTK_WIN_POS_NONE);
                gtk_window_move(raw->window, r.x, r.y);
            }
            if (def.label == "main") main_place_ = {r, false, !is_wayland(gtk_widget_get_display(window))};
        }
    }
    if (def.label == "main") {
        auto moved = +[](GtkWidget*, GdkEvent*, gpointer app) -> gboolean {
            static_cast<GtkApp*>(app)->main_moved();
            return FALSE;
        };
        g_signal_connect(window, "configure-event", G_CALLBACK(moved), this);
        g_signal_connect(window, "window-state-event", G_CALLBACK(moved), this);
    }

    pages_.push_back(std::move(page));
    webkit_web_view_load_uri(raw->view, page_address(page_origin_, def.url).c_str());
    if (def.visible) gtk_widget_show(window);
}

void GtkApp::hide_window(PageView& page) {
    if (!page.window) return;
    page.hidden_by_user = true;
    // Withdrawn, not iconified: a compositor may keep a minimised window from coming back when a
    // program asks, but a withdrawn one is mapped anew.
    gtk_widget_hide(GTK_WIDGET(page.window));
}

void GtkApp::bring_back(PageView& page, const std::string& startup_id) {
    if (!page.window) return;
    // Not shown yet: the page shows its window when it is ready.
    if (!gtk_widget_get_visible(GTK_WIDGET(page.window)) && !page.hidden_by_user) return;
    page.hidden_by_user = false;
    // The launcher's token: the window system then lets this raise through (a window that took
    // no input for long may otherwise only be flagged), and the launcher's busy cursor ends.
    if (!startup_id.empty()) gtk_window_set_startup_id(page.window, startup_id.c_str());
    gtk_widget_show(GTK_WIDGET(page.window));
    gtk_window_deiconify(page.window);
    gtk_window_present(page.window);
    // Hiding left the window with no focused widget: the page would show but take no keys.
    if (page.view) gtk_widget_grab_focus(GTK_WIDGET(page.view));
}

void GtkApp::keep_main_place(std::optional<std::string> kept, std::function<void(std::string)> save) {
    save_place_ = std::move(save);
    PageView* main = find_window("main");
    if (!main || !main->window || !kept) return;
    auto place = window_place_from_text(*kept);
    if (!place) return;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(main->window));
    auto areas = work_areas(display);
    if (areas.empty()) return;
    int min_w = 1, min_h = 1;
    for (const auto& def : ctx_.windows)
        if (def.label == "main") {
            min_w = def.min_width.value_or(1);
            min_h = def.min_height.value_or(1);
        }
    put_main(*main, restore_window(areas, *place, min_w, min_h), place->maximized);
}

void GtkApp::put_main(PageView& main, const ScreenRect& r, bool maximized) {
    const bool wayland = is_wayland(gtk_widget_get_display(GTK_WIDGET(main.window)));
    gtk_window_resize(main.window, r.width, r.height);
    if (!wayland) {
        gtk_window_set_position(main.window, GTK_WIN_POS_NONE);
        gtk_window_move(main.window, r.x, r.y);
    }
    if (maximized) gtk_window_maximize(main.window);
    main_place_ = {r, maximized, !wayland};
}

void GtkApp::main_moved() {
    if (!save_place_) return;
    if (place_timer_) g_source_remove(place_timer_);
    place_timer_ = g_timeout_add(
        kPlaceSettleMs,
        +[](gpointer self) -> gboolean {
            auto* app = static_cast<GtkApp*>(self);
            app->place_timer_ = 0;
            app->save_main_place();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkApp::save_main_place() {
    PageView* main = find_window("main");
    if (!save_place_ || !main || !main->window) return;
    GtkWidget* w = GTK_WIDGET(main->window);
    GdkWindow* gdk = gtk_widget_get_window(w);
    // Hidden or iconified: the last place seen stays the one kept.
    if (!gtk_widget_get_visible(w) || !gdk) return;
    const auto state = gdk_window_get_state(gdk);
    if (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) return;
    WindowPlace now = main_place_;
    now.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    // A maximised or full-screen window keeps the size and place it comes back to.
    if (!(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))) {
        gtk_window_get_size(main->window, &now.rect.width, &now.rect.height);
        now.positioned = !is_wayland(gtk_widget_get_display(w));
        if (now.positioned) gtk_window_get_position(main->window, &now.rect.x, &now.rect.y);
    }
    if (now == main_place_ && place_saved_) return;
    main_place_ = now;
    place_saved_ = true;
    save_place_(window_place_text(now));
}

void GtkApp::on_window_destroyed(PageView* page) {
    bool main = false;
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        if (it->get() != page) continue;
        main = (*it)->window_label == "main";
        pages_.erase(it);
        break;
    }
    // The application is its main window: nothing stays on without it.
    if (main) quit();
    if (pages_.empty() && loop_) g_main_loop_quit(loop_);
}

void GtkApp::flush_main_place() {
    if (!place_timer_) return;
    g_source_remove(place_timer_);
    place_timer_ = 0;
    save_main_place();
}

void GtkApp::quit() {
    // A change still settling is kept before the window goes.
    flush_main_place();
    std::vector<GtkWidget*> windows;
    for (auto& p : pages_)
        if (p->window) windows.push_back(GTK_WIDGET(p->window));
    for (GtkWidget* w : windows) gtk_widget_destroy(w);
}

void GtkApp::request_quit() {
    // The page may destroy the window itself once it has asked the user: the place is kept first.
    flush_main_place();
    // A page that listens may hold unsaved edits: it asks the user and destroys "main" itself.
    // A hidden window could show no question, so it goes at once.
    PageView* main = find_window("main");
    if (main && main->window && main->close_listeners > 0 && gtk_widget_get_visible(GTK_WIDGET(main->window))) {
        handle().emit(events::WindowCloseRequested{});
        watch_close(main);
        return;
    }
    quit();
}

namespace {
struct CloseProbe {
    GtkApp* app;
    std::uint64_t generation;
};
}  // namespace

void GtkApp::watch_close(PageView* main) {
    if (close_question_) return;  // the question is on screen already
    // A script of nothing: its answer shows that the page's thread is free to take the request.
    close_probe_answered_ = false;
    auto* probe = new CloseProbe{this, ++close_probe_};
    webkit_web_view_evaluate_javascript(
        main->view, "0", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
            std::unique_ptr<CloseProbe> p(static_cast<CloseProbe*>(data));
            if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, nullptr))
                g_object_unref(v);
            if (p->generation == p->app->close_probe_) p->app->close_probe_answered_ = true;
        },
        probe);
    if (close_watch_) g_source_remove(close_watch_);
    close_watch_ = g_timeout_add(
        kCloseAnswerMs,
        +[](gpointer self) -> gboolean {
            auto* app = static_cast<GtkApp*>(self);
            app->close_watch_ = 0;
            app->close_watch_due();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkApp::close_watch_due() {
    // An answer came: the page has the request and decides, as it always has.
    if (close_probe_answered_) return;
    ask_not_responding();
}

void GtkApp::page_unresponsive(PageView* page) {
    // Only while a close request waits for the main page's answer.
    if (!close_watch_ || page->window_label != "main") return;
    g_source_remove(close_watch_);
    close_watch_ = 0;
    ask_not_responding();
}

void GtkApp::ask_not_responding() {
    PageView* main = find_window("main");
    if (!main || !main->window || close_question_) return;
    GtkWidget* q = gtk_message_dialog_new(
        main->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kNotRespondingQuestion);
    gtk_window_set_title(GTK_WINDOW(q), ctx_.identity.product_name.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(q), "_Wait", GTK_RESPONSE_CANCEL, "_Quit", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(q), GTK_RESPONSE_ACCEPT);
    g_signal_connect(q, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer self) {
                         static_cast<GtkApp*>(self)->not_responding_answer(response);
                     }),
                     this);
    close_question_ = q;
    gtk_widget_show_all(q);
}

void GtkApp::not_responding_answer(int response) {
    if (close_question_) gtk_widget_destroy(close_question_);
    close_question_ = nullptr;
    PageView* main = find_window("main");
    if (!main) return;
    if (response == GTK_RESPONSE_ACCEPT) {
        // The page's process is stuck: it is ended, so that nothing waits for it on the way out.
        if (main->view) webkit_web_view_terminate_web_process(main->view);
        quit();
        return;
    }
    // Wait: the page gets its time again, and the question comes back if it stays stuck.
    watch_close(main);
}

void GtkApp::page_listens(const Caller& caller, const std::string& event, int delta) {
    if (event != kCloseRequestedEvent) return;
    PageView* page = find_webview(caller.webview);
    if (!page) return;
    page->close_listeners = std::max(0, page->close_listeners + delta);
}

void GtkApp::on_load_committed(PageView* page) {
    // Listeners belong to the document that is gone now.
    page->close_listeners = 0;
    // The terminals and chats the page started were the old document's: nobody sees them now.
    if (page->loads++ > 0 && page->window_label == "main" && on_page_reload_) on_page_reload_();
}

}  // namespace moriv::shell
