/*
 * Expands a hand-written table of plugins into the permission vocabulary that capability
 * references are resolved against. Each row of the table names a plugin key, its commands and the
 * members of its default set; build turns the row into a Manifest, and build_all collects the
 * results by key. The whole map is made once, on the first call of manifests(), and is read-only
 * from then on. The table is not cross-checked while it is built: a default member without a
 * matching command goes unnoticed here and fails only when a capability that reaches that set is
 * resolved.
 */
#include "shell/permissions/manifests.hpp"

#include <algorithm>

namespace moriv::permissions {

namespace {

// Works on its own copy, so the caller's command name keeps its underscores: "get_all_windows"
// gives "get-all-windows". Two commands that differ only in '_' against '-' would end up with the
// same identifier.
std::string hyphenated(std::string s) {
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

// One row of the table in build_all. The rows are filled by position, and the last two fields have
// the same type, so swapping these fields would still compile while exchanging commands and
// defaults.
struct ManifestSource {
    const char* key;
    // Spelled as a page sends them, with underscores, because these names go into the full command
    // names unchanged. Their order is kept in Manifest::commands.
    std::vector<std::string> commands;
    // Members given as bare command names stand for their "allow-" permission; names containing
    // ':' are references to other manifests' default sets and are kept as they are.
    std::vector<std::string> default_members;
};

// Gives every command of the row an allow and a deny permission, whether or not the default set
// has it. That is why a capability can name core:window "allow-show" although "show" is not among
// that plugin's default members.
Manifest build(const ManifestSource& src) {
    Manifest m;
    m.commands = src.commands;
    // add_ref compares a reference with this identifier before it looks at single permissions. The
    // set exists even when the row has no members, so the default of "webdriver" resolves to no
    // grants instead of an error.
    m.default_set.identifier = "default";
    // A bare "listen" becomes "allow-listen", the key under which the loop below stores it, while
    // "core:path:default" stays whole and is split during resolution.
    for (const auto& member : src.default_members)
        m.default_set.members.push_back(member.find(':') != std::string::npos ? member : allow_identifier(member));
    for (const auto& c : src.commands) {
        // The map key is hyphenated but the permission carries the bare command:
        // "allow-inner-size" holds "inner_size". A command listed twice is harmless here, since
        // emplace keeps the first entry.
        m.permissions.emplace(allow_identifier(c), Permission{allow_identifier(c), {c}, {}});
        // A deny permission grants nothing. Once a capability refers to it, the command is refused
        // for every window, including those that another capability allows.
        m.permissions.emplace(deny_identifier(c), Permission{deny_identifier(c), {}, {c}});
    }
    return m;
}

// To add a command, put it in the second list of its row; add it to the third only if a reference
// to "default" should grant it as well. For example, "shell" knows five commands but its default
// grants only "open". The "core" row has no commands of its own and just gathers other defaults,
// so each key it mentions must match a row exactly.
std::map<std::string, Manifest> build_all() {
    const std::vector<ManifestSource> sources = {
        {"core",
         {},
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
          "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
        {"core:app",
         {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
          "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
          "shell_version", "version"},
         {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener"}},
        {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
        {"core:image",
         {"from_bytes", "from_path", "new", "rgba", "size"},
         {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"core:menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"},
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"}},
        {"core:path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {"core:resources", {"close"}, {"close"}},
        {"core:tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
          "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
        {"core:webview",
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
          "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
          "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
          "webview_hide", "webview_position", "webview_show", "webview_size"},
         {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"core:window",
         {"available_monitors",
          "center",
          "close",
          "create",
          "current_monitor",
          "cursor_position",
          "destroy",
          "get_all_windows",
          "hide",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "maximize",
          "minimize",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "request_user_attention",
          "scale_factor",
          "set_always_on_bottom",
          "set_always_on_top",
          "set_background_color",
          "set_badge_count",
          "set_badge_label",
          "set_closable",
          "set_content_protected",
          "set_cursor_grab",
          "set_cursor_icon",
          "set_cursor_position",
          "set_cursor_visible",
          "set_decorations",
          "set_effects",
          "set_enabled",
          "set_focus",
          "set_focusable",
          "set_fullscreen",
          "set_icon",
          "set_ignore_cursor_events",
          "set_max_size",
          "set_maximizable",
          "set_min_size",
          "set_minimizable",
          "set_overlay_icon",
          "set_position",
          "set_progress_bar",
          "set_resizable",
          "set_shadow",
          "set_simple_fullscreen",
          "set_size",
          "set_size_constraints",
          "set_skip_taskbar",
          "set_theme",
          "set_title",
          "set_title_bar_style",
          "set_visible_on_all_workspaces",
          "show",
          "start_dragging",
          "start_resize_dragging",
          "theme",
          "title",
          "toggle_maximize",
          "unmaximize",
          "unminimize"},
         {"get_all_windows",    "scale_factor",
          "inner_position",     "outer_position",
          "inner_size",         "outer_size",
          "is_fullscreen",      "is_minimized",
          "is_maximized",       "is_focused",
          "is_decorated",       "is_resizable",
          "is_maximizable",     "is_minimizable",
          "is_closable",        "is_visible",
          "is_enabled",         "title",
          "current_monitor",    "primary_monitor",
          "monitor_from_point", "available_monitors",
          "cursor_position",    "theme",
          "is_always_on_top",   "internal_toggle_maximize"}},
        {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"get_current"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}, {"ask", "confirm", "message", "save", "open"}},
        {"process", {"exit", "restart"}, {"exit", "restart"}},
        {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"open"}},
        {"store",
         {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
          "set", "values"},
         {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
          "reload", "save"}},
        {"updater",
         {"check", "download", "download_and_install", "install"},
         {"check", "download", "install", "download_and_install"}},
        {"webdriver", {}, {}},
    };
    std::map<std::string, Manifest> out;
    // Rows may stand in any order, because references between manifests are looked up only after
    // the map is complete. Keys must be unique: emplace would drop a second row with the same key
    // without a word.
    for (const auto& s : sources) out.emplace(s.key, build(s));
    return out;
}

}  // namespace

// Both the permission keys and the default members go through this function, which keeps their
// spelling identical; "set_icon" gives "allow-set-icon". A change to the format must also be made
// in the references written out in capabilities().
std::string allow_identifier(const std::string& command) { return "allow-" + hyphenated(command); }
std::string deny_identifier(const std::string& command) { return "deny-" + hyphenated(command); }

const std::map<std::string, Manifest>& manifests() {
    // A function-local static is initialised once even if several threads arrive together, and the
    // returned reference stays valid until static objects are destroyed at exit.
    static const std::map<std::string, Manifest> all = build_all();
    return all;
}

}  // namespace moriv::permissions
