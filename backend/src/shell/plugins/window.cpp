// plugin:window — the application's windows, by label; without one, the caller's own.
#include "shell/gtk_app.hpp"
#include "shell/plugins/plugins.hpp"

namespace moriv::shell {

namespace {

// Absent (or null): the window of the calling page.
using Label = Arg<"label", std::optional<std::string>>;

// A command on one window: answers "window not found" when the label names none.
template <class Act>
auto on_window(Act act) {
    // Turns a plain function on a GtkWindow into a command handler, so the functions below need
    // not deal with labels, pages or missing windows. The function pointer is copied into the
    // lambda, which outlives this call.
    return [act](GtkApp& app, const Caller& caller, Label label) -> MessageResult<Json> {
        PageView* page = app.find_window(label->value_or(caller.window));
        if (!page || !page->window) return std::unexpected(std::string("window not found"));
        // A void result cannot be turned into JSON, so such an action answers null, while
        // is_visible, for example, answers true or false.
        if constexpr (std::is_void_v<std::invoke_result_t<Act, GtkWindow*>>) {
            act(page->window);
            return Json(nullptr);
        } else {
            return Json(act(page->window));
        }
    };
}

void show(GtkWindow* w) {
    // Showing a window that is already visible changes nothing; presenting it also asks for it to
    // be raised and focused.
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
}

// Destroys the window directly, without the "delete-event" that a close by the user sends first.
void destroy(GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); }

void start_dragging(GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Without a pointer there is nothing to drag with; the page still gets null, not an error.
    if (!pointer) return;
    gint x = 0, y = 0;
    // The page's call carries no GDK event, so the position is asked of the device and the current
    // time stands in for an event's. Button 1 is the primary one.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
}

void toggle_maximize(GtkWindow* w) {
    // A window of fixed size is left as it is, and the page still gets null.
    if (!gtk_window_get_resizable(w)) return;
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
}

bool is_visible(GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)); }
bool is_maximized(GtkWindow* w) { return gtk_window_is_maximized(w); }
bool is_focused(GtkWindow* w) { return gtk_window_is_active(w); }

std::string title(GtkWindow* w) {
    const char* t = gtk_window_get_title(w);
    // GTK gives null for a window without a title, and a std::string must not be built from null.
    return t ? t : "";
}

int scale_factor(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

// In device pixels.
Json inner_size(GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    // GTK reports logical pixels: 800 by 600 at scale 2 is answered as 1600 by 1200.
    return Json{{"width", width * scale}, {"height", height * scale}};
}

std::vector<std::string> get_all_windows(GtkApp& app) { return app.window_labels(); }

}  // namespace

void register_window_commands(CommandRegistry& r) {
    // Concerns no single window, so it is registered without the label lookup.
    r.add("plugin:window|get_all_windows", Runs::Main, &get_all_windows);
    r.add("plugin:window|show", Runs::Main, on_window(&show));
    r.add("plugin:window|close", Runs::Main, on_window(&destroy));
    r.add("plugin:window|destroy", Runs::Main, on_window(&destroy));
    r.add("plugin:window|start_dragging", Runs::Main, on_window(&start_dragging));
    r.add("plugin:window|internal_toggle_maximize", Runs::Main, on_window(&toggle_maximize));
    r.add("plugin:window|is_visible", Runs::Main, on_window(&is_visible));
    r.add("plugin:window|is_maximized", Runs::Main, on_window(&is_maximized));
    r.add("plugin:window|is_focused", Runs::Main, on_window(&is_focused));
    r.add("plugin:window|title", Runs::Main, on_window(&title));
    r.add("plugin:window|scale_factor", Runs::Main, on_window(&scale_factor));
    r.add("plugin:window|inner_size", Runs::Main, on_window(&inner_size));
}

}  // namespace moriv::shell
