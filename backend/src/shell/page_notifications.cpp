#include "shell/page_notifications.hpp"

#include <string>

#include "shell/context.hpp"

namespace moriv::shell {

namespace {

bool shows_app_origin(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return false;
    std::string u = uri;
    std::string origin = kAppOrigin;
    return u == origin || u.rfind(origin + "/", 0) == 0;
}

gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // A clipboard read is asked for when another program owns the clipboard: a terminal's paste.
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && !WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return FALSE;  // others keep the default
    if (shows_app_origin(view)) webkit_permission_request_allow(request);
    else webkit_permission_request_deny(request);
    return TRUE;
}

// An iconified or withdrawn window hides the view, so the page's document.visibilityState
// says "hidden"; the view comes back with the window.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* view = GTK_WIDGET(data);
    constexpr auto away = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    if (!(event->changed_mask & away)) return FALSE;
    if (event->new_window_state & away) gtk_widget_hide(view);
    else gtk_widget_show(view);
    return FALSE;
}

}  // namespace

void serve_page_notifications(GtkWindow* window, WebKitWebView* view) {
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), view);
}

}  // namespace moriv::shell
