// plugin:app and plugin:path — the application's identity and the user's folders.
#include <glib.h>

#include "shell/gtk_app.hpp"
#include "shell/plugins/plugins.hpp"

namespace moriv::shell {

namespace {

// The three identity answers come from the application's context, so they work whether or not a
// window is open.
std::string version(GtkApp& app) { return app.context().identity.version; }
std::string name(GtkApp& app) { return app.context().identity.product_name; }
std::string identifier(GtkApp& app) { return app.context().identity.identifier; }

// An absent name is the empty name, which is no folder.
MessageResult<std::string> resolve_directory(Arg<"directory", std::optional<std::string>> directory) {
    const std::string d = directory->value_or("");
    // GLib owns the strings returned here; turning them into the result copies them, so nothing is
    // freed.
    if (d == "home") return g_get_home_dir();
    if (d == "config") return g_get_user_config_dir();
    if (d == "data") return g_get_user_data_dir();
    if (d == "cache") return g_get_user_cache_dir();
    if (d == "temp") return g_get_tmp_dir();
    // These folders come from the user's own settings and may be unset, unlike the five above, so
    // they go through a table and a null check.
    static const std::pair<const char*, GUserDirectory> special[] = {
        {"desktop", G_USER_DIRECTORY_DESKTOP},   {"document", G_USER_DIRECTORY_DOCUMENTS},
        {"download", G_USER_DIRECTORY_DOWNLOAD}, {"audio", G_USER_DIRECTORY_MUSIC},
        {"picture", G_USER_DIRECTORY_PICTURES},  {"video", G_USER_DIRECTORY_VIDEOS}};
    for (auto& [n, dir] : special)
        if (d == n) {
            // An unset folder gives null and the loop runs on. No later entry has the same name,
            // so "video" without a configured folder ends in the same "unknown directory: video"
            // error as a misspelt name.
            if (const char* p = g_get_user_special_dir(dir)) return p;
        }
    return std::unexpected("unknown directory: " + d);
}

}  // namespace

void register_app_commands(CommandRegistry& r) {
    r.add("plugin:app|version", Runs::Main, &version);
    r.add("plugin:app|name", Runs::Main, &name);
    r.add("plugin:app|identifier", Runs::Main, &identifier);
}

void register_path_commands(CommandRegistry& r) {
    r.add("plugin:path|resolve_directory", Runs::Main, &resolve_directory);
}

}  // namespace moriv::shell
