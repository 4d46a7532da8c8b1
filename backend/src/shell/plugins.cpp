// The shell's own commands that pages reach as "plugin:<plugin>|<command>".
#include <spdlog/spdlog.h>

#include <atomic>

#include "shell/gtk_app.hpp"

namespace moriv::shell {

namespace {

// A missing key and a value of another type are treated alike: both give the fallback, so a page's
// malformed argument raises no exception here.
std::string arg_string(const Json& args, const char* key, const std::string& fallback = {}) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

// Without a "label" argument the command applies to the caller's own window.
PageView* target_window(GtkApp& app, PageView& caller, const Json& args) {
    return app.find_window(arg_string(args, "label", caller.window_label));
}

void start_dragging(PageView& page) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(page.window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    // A display may have no seat, and a seat no pointer. The drag is then skipped, though
    // window_command still answers ok.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The 1 is the primary mouse button. The window manager takes over the move from the pointer's
    // current root coordinates, so the button should still be held when this runs.
    gtk_window_begin_move_drag(page.window, 1, x, y, GDK_CURRENT_TIME);
}

// Returns true once the reply has been given, with a result or an error, and false when the
// command is unknown and nothing has been sent. The caller relies on this to answer exactly once.
bool window_command(GtkApp& app, PageView& caller, const std::string& command, const Json& args, Reply& reply) {
    // Handled before the target lookup because it concerns no single window, so a stale label
    // cannot make it fail.
    if (command == "get_all_windows") {
        reply.ok(app.window_labels());
        return true;
    }
    PageView* page = target_window(app, caller, args);
    if (!page || !page->window) {
        reply.err("window not found");
        return true;
    }
    GtkWindow* w = page->window;
    if (command == "show") {
        gtk_widget_show(GTK_WIDGET(w));
        gtk_window_present(w);
    } else if (command == "close" || command == "destroy") {
        gtk_widget_destroy(GTK_WIDGET(w));
    } else if (command == "start_dragging") {
        start_dragging(*page);
    } else if (command == "internal_toggle_maximize") {
        // A window that cannot be resized is left as it is, and the page still gets ok.
        if (gtk_window_get_resizable(w)) {
            if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
            else gtk_window_maximize(w);
        }
    } else if (command == "is_visible") {
        reply.ok(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
        return true;
    } else if (command == "is_maximized") {
        reply.ok(static_cast<bool>(gtk_window_is_maximized(w)));
        return true;
    } else if (command == "is_focused") {
        reply.ok(static_cast<bool>(gtk_window_is_active(w)));
        return true;
    } else if (command == "title") {
        // GTK returns null for a window without a title, and a std::string must not be built from
        // null.
        const char* t = gtk_window_get_title(w);
        reply.ok(std::string(t ? t : ""));
        return true;
    } else if (command == "scale_factor") {
        reply.ok(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
        return true;
    } else if (command == "inner_size") {
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        // GTK reports the size in logical pixels and the page gets device pixels: 800 by 600 at
        // scale 2 is answered as 1600 by 1200.
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        reply.ok(Json{{"width", width * scale}, {"height", height * scale}});
        return true;
    } else {
        return false;
    }
    // Reached only by the commands that act on the window; the queries above have already replied
    // and returned.
    reply.ok(nullptr);
    return true;
}

// Shows the dialog and returns at once; the answer is sent from the response handler when the user
// is done. The page gets null on cancel, an array if it asked for multiple, and otherwise a single
// path.
void folder_picker(PageView& page, const Json& args, std::shared_ptr<Reply> reply) {
    // The contains check must come first: args is const, and indexing a const Json object with a
    // missing key is undefined.
    Json options = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
    bool directory = options.value("directory", false);
    bool multiple = options.value("multiple", false);
    std::string title = options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>()
                                                                                 : std::string();
    // The native chooser is not a widget owned by GTK's window list, so this reference keeps it
    // alive until the handler drops it.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), page.window,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (options.contains("defaultPath") && options["defaultPath"].is_string())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                            options["defaultPath"].get<std::string>().c_str());
    // Outlives this function: the signal connection owns it and deletes it through the destroy
    // callback when the connection goes away, so the handler must not free it.
    struct Pending {
        std::shared_ptr<Reply> reply;
        bool multiple;
    };
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            Json result = nullptr;
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                Json paths = Json::array();
                // Each file name is copied into the JSON array before it is freed; the list itself
                // is freed after the loop, since its nodes are still needed to advance.
                for (GSList* f = files; f; f = f->next) {
                    paths.push_back(static_cast<const char*>(f->data));
                    g_free(f->data);
                }
                g_slist_free(files);
                // With multiple set, even one chosen file is answered as an array of one, so the
                // page can rely on the shape.
                if (p->multiple) result = paths;
                else if (!paths.empty()) result = paths[0];
            }
            p->reply->ok(result);
            // Gives up the reference from gtk_file_chooser_native_new; without it every dialog
            // would leak along with its Pending.
            g_object_unref(dialog);
        }),
        new Pending{std::move(reply), multiple}, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Only web addresses leave for the system browser; a page must not open local files or
// hand arbitrary schemes to other programs.
bool is_web_address(const std::string& address) {
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const char* host = g_uri_get_host(uri);
    bool ok = (scheme == "http" || scheme == "https") && host && *host;
    g_uri_unref(uri);
    return ok;
}

// Gives nothing both for an unknown name and for a user directory that is not configured; the page
// sees the same error for either. The strings belong to GLib and are copied, so they must not be
// freed.
std::optional<std::string> resolve_directory(const Json& args) {
    std::string d = arg_string(args, "directory");
    if (d == "home") return g_get_home_dir();
    if (d == "config") return g_get_user_config_dir();
    if (d == "data") return g_get_user_data_dir();
    if (d == "cache") return g_get_user_cache_dir();
    if (d == "temp") return g_get_tmp_dir();
    static const std::pair<const char*, GUserDirectory> special[] = {
        {"desktop", G_USER_DIRECTORY_DESKTOP}, {"document", G_USER_DIRECTORY_DOCUMENTS},
        {"download", G_USER_DIRECTORY_DOWNLOAD}, {"audio", G_USER_DIRECTORY_MUSIC},
        {"picture", G_USER_DIRECTORY_PICTURES}, {"video", G_USER_DIRECTORY_VIDEOS}};
    for (auto& [name, dir] : special)
        if (d == name) {
            const char* p = g_get_user_special_dir(dir);
            if (p) return p;
        }
    return std::nullopt;
}

}  // namespace

// Each handled command replies and returns, and whatever falls out of the chain gets the "not
// found" error at the end. A new branch must keep to this, or the page would get two answers. The
// permission table is not consulted here.
void handle_plugin_command(GtkApp& app, PageView& caller, const std::string& plugin, const std::string& command,
                           const Json& args, std::shared_ptr<Reply> reply) {
    const std::string full = "plugin:" + plugin + "|" + command;
    // Shared by all pages, so ids do not repeat between them until the 32-bit counter wraps; the
    // first listen gets 1, the next 2.
    static std::atomic<std::uint32_t> next_listener{1};

    if (plugin == "window") {
        if (window_command(app, caller, command, args, *reply)) return;
    } else if (plugin == "event") {
        if (command == "listen") return reply->ok(next_listener++);
        if (command == "unlisten") return reply->ok(nullptr);
        if (command == "emit" || command == "emit_to") {
            app.handle().emit(arg_string(args, "event"), args.contains("payload") ? args["payload"] : Json(nullptr));
            return reply->ok(nullptr);
        }
    } else if (plugin == "app") {
        const auto& id = app.context().identity;
        if (command == "version") return reply->ok(id.version);
        if (command == "name") return reply->ok(id.product_name);
        if (command == "identifier") return reply->ok(id.identifier);
    } else if (plugin == "path") {
        if (command == "resolve_directory") {
            if (auto d = resolve_directory(args)) return reply->ok(*d);
            return reply->err("unknown directory: " + arg_string(args, "directory"));
        }
    } else if (plugin == "dialog" && app.has_plugin("dialog")) {
        // The reply is moved away and is null here afterwards, so this branch has to return. Other
        // dialog commands leave it untouched for the error at the end.
        if (command == "open") return folder_picker(caller, args, std::move(reply));
    } else if (plugin == "shell" && app.has_plugin("shell")) {
        if (command == "open") {
            std::string address = arg_string(args, "path");
            if (!is_web_address(address)) return reply->err("only http and https addresses can be opened");
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
                // The message is copied because g_error_free releases its text.
                std::string text = error ? error->message : "cannot open the address";
                if (error) g_error_free(error);
                return reply->err(text);
            }
            return reply->ok(nullptr);
        }
    } else if (plugin == "webview") {
        if (command == "internal_toggle_devtools") {
#ifdef NDEBUG
            return reply->err("developer tools are not available in this build");
#else
            webkit_web_inspector_show(webkit_web_view_get_inspector(caller.view));
            return reply->ok(nullptr);
#endif
        }
    }
    // Also reached for dialog and shell commands when the app has not enabled that plugin, which a
    // page cannot tell from an unknown command.
    reply->err("Command " + full + " not found");
}

}  // namespace moriv::shell
