/*
 * Places further web views over a window's page, inside the GtkOverlay that holds that page, and
 * gives the caller a handle to each. ChildViews::create attaches the bounds to the view widget,
 * and child_position reads them back at each layout, so moving or resizing a view means changing
 * the stored bounds and asking the overlay for a new layout. The overlay owns the widget while
 * GtkChildView watches it through weak pointers, so either may go first. WebKit's signals lead
 * back to the handle, which filters navigation and reports loads and the end of the web process.
 */
#include "shell/child_view.hpp"

#include <cairo.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "shell/child_view_gtk.hpp"
#include "shell/gtk_app.hpp"

namespace moriv::shell {

namespace {

// The first key holds a view's ViewBounds; the second marks an overlay whose layout signals are
// already connected.
constexpr const char* kBoundsKey = "moriv-child-bounds";
constexpr const char* kPositionedKey = "moriv-child-positioned";

// Clamping first keeps the rounded value within int, even when the zoom has made it huge or
// infinite: 10.5 gives 11 and 1e12 gives 1000000.
int to_pixels(double v) { return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6))); }

// The overlay asks each child where it goes; ours answer with their stored bounds, which are CSS
// pixels of the window's page: that page is zoomed by its own zoom level and by the system's text
// scale (WebKit follows the screen's resolution), so they are GTK pixels times that zoom.
gboolean child_position(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* out, gpointer) {
    auto* b = static_cast<ViewBounds*>(g_object_get_data(G_OBJECT(widget), kBoundsKey));
    // A child without stored bounds is not one of ours; FALSE leaves it to the overlay's default
    // placement.
    if (!b) return FALSE;
    GtkWidget* page = gtk_bin_get_child(GTK_BIN(overlay));
    const double level = page && WEBKIT_IS_WEB_VIEW(page) ? webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(page)) : 1;
    const double zoom = page_zoom(level, gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(overlay))));
    const ViewBounds r = to_widget_pixels(*b, zoom);
    out->x = to_pixels(r.x);
    out->y = to_pixels(r.y);
    // A size that rounds to 0, such as 0.3, still gets one pixel; views with no area at all are
    // hidden by relayout instead.
    out->width = std::max(1, to_pixels(r.width));
    out->height = std::max(1, to_pixels(r.height));
    return TRUE;
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);

// A handle, not the widget's owner: once the widget is gone, view_ is null and the methods that
// need it return the gone() error. The signal handlers and weak pointers hold this object's
// address, so it must stay where it was allocated.
class GtkChildView final : public ChildView {
public:
    GtkChildView(std::string label, WebKitWebView* view, GtkWidget* overlay,
                 std::function<bool(std::string_view)> allow, std::function<bool(std::string_view)> allow_main,
                 std::function<void()> loaded, std::function<void(std::string_view)> ended)
        : label_(std::move(label)),
          view_(view),
          overlay_(overlay),
          allow_(std::move(allow)),
          allow_main_(std::move(allow_main)),
          loaded_(std::move(loaded)),
          ended_(std::move(ended)) {
        // GObject sets these members to null when the widgets go, which is how a window closed
        // under the handle is noticed.
        g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
        g_object_add_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
    }
    ~GtkChildView() override {
        (void)close();
        // Without this the overlay, when it goes later, would write null into freed memory.
        // close() has done the same for view_.
        if (overlay_) g_object_remove_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
    }

    // Without a filter every address is allowed.
    bool allows(std::string_view uri) const { return !allow_ || allow_(uri); }
    void load_changed(WebKitWebView* view, WebKitLoadEvent event) {
        // From the commit on the view shows a new page, so the address kept from an ended process
        // no longer applies and url() asks WebKit again.
        if (event == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(view);
            committed_ = uri ? uri : "";
            after_end_.clear();
        }
        // WebKit reports this after a failed or stopped load too, so loaded_ means that loading is
        // over, not that it succeeded.
        if (event == WEBKIT_LOAD_FINISHED) {
            if (loaded_) loaded_();
            return;
        }
        // These events concern the main frame alone, while decide_policy also sees the frames
        // inside a page; hence the separate filter. A redirect is checked again, so an allowed
        // address that leads to a refused one is stopped there.
        if ((event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) || !allow_main_) return;
        const char* uri = webkit_web_view_get_uri(view);
        if (uri && !allow_main_(uri)) webkit_web_view_stop_loading(view);
    }

    void process_ended(WebKitWebProcessTerminationReason reason) {
        const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                          : reason == WEBKIT_WEB_PROCESS_CRASHED             ? "crashed"
                                                                             : "ended";
        spdlog::warn("[Shell] the web process of the view \"{}\" ended: {}", label_, why);
        // The view forgets its page with its process; a reload goes back to the page it showed.
        after_end_ = committed_;
        // Called after the address is stored, so a callback that asks for url() gets the page that
        // was showing.
        if (ended_) ended_(why);
    }

    const std::string& label() const override { return label_; }

    // Success means that the load was started; a refusal by the filters or a network failure comes
    // later and is not returned here.
    std::expected<void, std::string> navigate(const std::string& url) override {
        if (!view_) return gone();
        webkit_web_view_load_uri(view_, url.c_str());
        return {};
    }
    // After the web process has ended, the last committed address comes before WebKit's own. If
    // nothing was ever committed, WebKit is asked as usual.
    std::expected<std::string, std::string> url() const override {
        if (!view_) return gone();
        if (!after_end_.empty()) return after_end_;
        const char* u = webkit_web_view_get_uri(view_);
        if (!u) return std::unexpected(std::string("the web view has no address"));
        return std::string(u);
    }
    std::expected<void, std::string> set_position(double x, double y) override {
        if (!view_) return gone();
        // Stored bounds are kept finite here, in set_size and in create, so the layout needs no
        // check of its own.
        if (!std::isfinite(x) || !std::isfinite(y)) return std::unexpected(std::string("invalid position"));
        bounds()->x = x;
        bounds()->y = y;
        relayout();
        return {};
    }
    // Zero and negative sizes are accepted and hide the view; a later size with area shows it
    // again.
    std::expected<void, std::string> set_size(double w, double h) override {
        if (!view_) return gone();
        if (!std::isfinite(w) || !std::isfinite(h)) return std::unexpected(std::string("invalid size"));
        bounds()->width = w;
        bounds()->height = h;
        relayout();
        return {};
    }
    // No callback is given, so success means that the script was handed over; its result and its
    // errors are not reported.
    std::expected<void, std::string> evaluate(const std::string& script) override {
        if (!view_) return gone();
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        return {};
    }
    // Answers through `done` with a PNG data URL, or with none when there is no view, no surface
    // or no PNG data. Without a view it is called before this returns, otherwise from WebKit's
    // callback. That callback does not use this object, so the handle may be gone by then.
    void snapshot(std::function<void(std::optional<std::string>)> done) override {
        if (!view_) {
            done(std::nullopt);
            return;
        }
        // Moved to the heap to outlive this call; the callback takes it into a unique_ptr, which
        // frees it on either way out.
        auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<std::function<void(std::optional<std::string>)>> f(
                    static_cast<std::function<void(std::optional<std::string>)>*>(data));
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
                if (!surface) {
                    (*f)(std::nullopt);
                    return;
                }
                // Cairo writes the PNG in pieces, and each is appended here.
                std::string png;
                cairo_surface_write_to_png_stream(
                    surface,
                    +[](void* closure, const unsigned char* d, unsigned int n) -> cairo_status_t {
                        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(d), n);
                        return CAIRO_STATUS_SUCCESS;
                    },
                    &png);
                cairo_surface_destroy(surface);
                gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
                std::string url = std::string("data:image/png;base64,") + b64;
                g_free(b64);
                (*f)(png.empty() ? std::nullopt : std::optional<std::string>(std::move(url)));
            },
            cb);
    }
    // Closing twice, or after the widget has gone, succeeds and does nothing.
    std::expected<void, std::string> close() override {
        if (!view_) return {};
        GtkWidget* w = GTK_WIDGET(view_);
        // The view may outlive this handle for a while; its signals must not reach it.
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
        // Nulled before the destruction, so anything that calls back into this handle meanwhile
        // finds the view gone.
        view_ = nullptr;
        gtk_widget_destroy(w);
        return {};
    }

private:
    static std::unexpected<std::string> gone() { return std::unexpected(std::string("the web view is gone")); }
    // The bounds live as long as the widget, so view_ must be checked before this is called.
    ViewBounds* bounds() { return static_cast<ViewBounds*>(g_object_get_data(G_OBJECT(view_), kBoundsKey)); }
    void relayout() {
        const ViewBounds& b = *bounds();
        // A view with no area is hidden rather than given a one-pixel allocation.
        if (b.width <= 0 || b.height <= 0) gtk_widget_hide(GTK_WIDGET(view_));
        else gtk_widget_show(GTK_WIDGET(view_));
        // The new layout makes the overlay emit get-child-position, and child_position then reads
        // the changed bounds.
        if (overlay_) gtk_widget_queue_resize(overlay_);
    }

    std::string label_;
    WebKitWebView* view_;
    GtkWidget* overlay_;
    std::function<bool(std::string_view)> allow_;
    std::function<bool(std::string_view)> allow_main_;
    std::function<void()> loaded_;
    std::function<void(std::string_view)> ended_;
    // The address of the last committed page, and the copy url() answers with between the end of
    // the web process and the next commit.
    std::string committed_, after_end_;
};

// TRUE means that the decision was made here; FALSE passes it to WebKit's default handling.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
    auto* child = static_cast<GtkChildView*>(self);
    // Requests for a new window are dropped whatever their address, without asking the filter.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A navigation without an address cannot be checked, so it is refused like a disallowed one.
    if (!uri || !child->allows(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// For example, a zoom level of 1.25 on a screen at 120 dpi gives 1.25 * (120 / 96) = 1.5625, so a
// view 400 CSS pixels wide takes 625 GTK pixels. A level that is zero, negative or not finite
// counts as 1.
double page_zoom(double zoom_level, double screen_resolution) {
    const double level = std::isfinite(zoom_level) && zoom_level > 0 ? zoom_level : 1;
    // An unknown resolution (GDK says -1) is the plain 96 dpi.
    const double text = std::isfinite(screen_resolution) && screen_resolution > 0 ? screen_resolution / 96.0 : 1;
    return level * text;
}

ViewBounds to_widget_pixels(const ViewBounds& css, double zoom) {
    return {css.x * zoom, css.y * zoom, css.width * zoom, css.height * zoom};
}

// Sizes of zero or less pass, since they stand for a hidden view.
std::expected<void, std::string> check_bounds(const ViewBounds& b) {
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height))
        return std::unexpected(std::string("invalid bounds: every value must be a finite number"));
    return {};
}

// Gives the address in the form WebKit itself holds after parsing, or the text as it came when
// WebKit has none.
std::string web_address(const std::string& url) {
    WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
    const char* parsed = webkit_uri_request_get_uri(request);
    // Copied before the request is released, because the parsed text belongs to it.
    std::string out = parsed ? parsed : url;
    g_object_unref(request);
    return out;
}

// A page that is listed but has no GTK window counts as absent.
bool ChildViews::has_window(const std::string& window_label) const {
    return app_ && app_->find_window(window_label) && app_->find_window(window_label)->window;
}

std::expected<std::unique_ptr<ChildView>, std::string> ChildViews::create(const std::string& window_label,
                                                                          ChildViewOptions options, ViewBounds bounds) {
    // Every check comes before the first widget is made, so a failed one leaves nothing to undo.
    if (auto ok = check_bounds(bounds); !ok) return std::unexpected(ok.error());
    PageView* page = app_ ? app_->find_window(window_label) : nullptr;
    if (!page || !page->window) return std::unexpected(std::string("window not found: ") + window_label);
    auto* overlay = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(page->window), kChildOverlayKey));
    if (!overlay) return std::unexpected(std::string("the window has no room for child views"));
    // Done once for each overlay: the handlers serve all its views, and connecting them again with
    // each view would only repeat the work.
    if (!g_object_get_data(G_OBJECT(overlay), kPositionedKey)) {
        g_signal_connect(overlay, "get-child-position", G_CALLBACK(child_position), nullptr);
        // A text scale changed while the views are up zooms the page: the views move with it.
        g_signal_connect_object(
            gtk_widget_get_screen(overlay), "notify::resolution",
            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer o) { gtk_widget_queue_resize(GTK_WIDGET(o)); }), overlay,
            G_CONNECT_DEFAULT);
        g_object_set_data(G_OBJECT(overlay), kPositionedKey, GINT_TO_POINTER(1));
    }

    // A context of its own: no app scheme, no automation, nothing kept on disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    if (!options.init_script.empty()) {
        std::vector<const gchar*> pages;
        for (const auto& p : options.init_script_pages) pages.push_back(p.c_str());
        // WebKit expects the list to end with a null. The entries point into
        // options.init_script_pages, which stays alive through the call.
        pages.push_back(nullptr);
        // Runs in the top frame before the page's own scripts. An empty list is passed as null,
        // which means every page.
        WebKitUserScript* script =
            webkit_user_script_new(options.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                   options.init_script_pages.empty() ? nullptr : pages.data(), nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }
    // Both objects can be set only at construction. The view takes its own references, so ours are
    // released just below.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    gtk_widget_set_name(GTK_WIDGET(view), options.label.c_str());
    // Attached before the view joins the overlay, so that the first layout finds them. They are
    // deleted with the widget.
    g_object_set_data_full(
        G_OBJECT(view), kBoundsKey, new ViewBounds(bounds), +[](gpointer p) { delete static_cast<ViewBounds*>(p); });

    auto child = std::make_unique<GtkChildView>(
        options.label, view, overlay, std::move(options.allow_navigation), std::move(options.allow_main_frame),
        std::move(options.on_load_finished), std::move(options.on_process_ended));
    // The raw pointer stays good when the unique_ptr is moved to the caller, and close()
    // disconnects these handlers before the handle is freed.
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), child.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                         static_cast<GtkChildView*>(self)->load_changed(v, event);
                     }),
                     child.get());
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                         static_cast<GtkChildView*>(self)->process_ended(reason);
                     }),
                     child.get());
    // The new widget has a floating reference, which the overlay takes over; from here on the
    // overlay owns the view.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(view));
    // A view created without area stays hidden until set_size gives it one.
    if (bounds.width > 0 && bounds.height > 0) gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_queue_resize(overlay);
    // Loading comes last, so the init script, the settings and the navigation filters already
    // apply to the first address.
    if (auto nav = child->navigate(options.url); !nav) return std::unexpected(nav.error());
    return child;
}

}  // namespace moriv::shell
