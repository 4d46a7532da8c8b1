#include <gtest/gtest.h>

#include <set>

#include "shell/permissions/manifests.hpp"
#include "shell/permissions/permissions.hpp"

using namespace moriv::permissions;

namespace {

std::vector<std::string> full_names(const std::string& plugin, const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands) out.push_back("plugin:" + plugin + "|" + c);
    return out;
}

// The allowed commands of the table as published, by plugin.
std::set<std::string> published_grants() {
    std::set<std::string> all;
    auto add = [&](const std::string& plugin, const std::vector<std::string>& commands) {
        for (auto& n : full_names(plugin, commands)) all.insert(n);
    };
    add("app",
        {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"});
    add("dialog", {"open"});
    add("event", {"emit", "emit_to", "listen", "unlisten"});
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add("menu", {"append",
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
                 "text"});
    add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
    add("process", {"exit", "restart"});
    add("resources", {"close"});
    add("shell", {"kill", "open", "spawn", "stdin_write"});
    add("store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
                  "save", "set", "values"});
    add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                 "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    add("updater", {"check", "download", "download_and_install", "install"});
    add("webview",
        {"get_all_webviews", "internal_toggle_devtools", "webview_close", "webview_position", "webview_size"});
    add("window", {"available_monitors", "close",          "current_monitor",
                   "cursor_position",    "destroy",        "get_all_windows",
                   "inner_position",     "inner_size",     "internal_toggle_maximize",
                   "is_always_on_top",   "is_closable",    "is_decorated",
                   "is_enabled",         "is_focused",     "is_fullscreen",
                   "is_maximizable",     "is_maximized",   "is_minimizable",
                   "is_minimized",       "is_resizable",   "is_visible",
                   "monitor_from_point", "outer_position", "outer_size",
                   "primary_monitor",    "scale_factor",   "show",
                   "start_dragging",     "theme",          "title"});
    return all;
}

const std::set<std::string> kProcessGrants = {"plugin:shell|kill", "plugin:shell|spawn", "plugin:shell|stdin_write"};

std::set<std::string> keys(const PermissionTable& t) {
    std::set<std::string> out;
    for (const auto& [k, v] : t.allowed) out.insert(k);
    return out;
}

std::set<std::string> resolve_refs(std::vector<PermissionRef> refs) {
    auto t = resolve({Capability{{"main"}, std::move(refs)}});
    EXPECT_TRUE(t) << t.error();
    return t ? keys(*t) : std::set<std::string>{};
}

}  // namespace

TEST(Manifests, CountsAndDefaultSets) {
    struct Row {
        std::string key;
        std::size_t commands, permissions, defaults;
    };
    const std::vector<Row> rows = {
        {"core", 0, 0, 9},           {"core:app", 14, 28, 7},
        {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},
        {"core:menu", 22, 44, 22},   {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1}, {"core:tray", 11, 22, 11},
        {"core:webview", 18, 36, 4}, {"core:window", 76, 152, 26},
        {"deep-link", 4, 8, 1},      {"dialog", 5, 10, 5},
        {"process", 2, 4, 2},        {"shell", 5, 10, 1},
        {"store", 14, 28, 14},       {"updater", 4, 8, 4},
        {"webdriver", 0, 0, 0},
    };
    const auto& all = manifests();
    std::vector<std::string> order;
    for (const auto& [k, m] : all) order.push_back(k);
    std::vector<std::string> expected_order;
    for (const auto& r : rows) expected_order.push_back(r.key);
    EXPECT_EQ(order, expected_order);

    std::size_t permissions = 0, commands = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        const Manifest& m = all.at(r.key);
        EXPECT_EQ(m.commands.size(), r.commands);
        EXPECT_EQ(m.permissions.size(), r.permissions);
        EXPECT_EQ(m.default_set.members.size(), r.defaults);
        EXPECT_EQ(m.default_set.identifier, "default");
        EXPECT_TRUE(m.sets.empty());
        permissions += m.permissions.size();
        commands += m.commands.size();
        // Each command has exactly its allow and deny permission, nothing else.
        for (const auto& c : m.commands) {
            const Permission& allow = m.permissions.at(allow_identifier(c));
            const Permission& deny = m.permissions.at(deny_identifier(c));
            EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{c});
            EXPECT_TRUE(allow.denied_commands.empty());
            EXPECT_EQ(deny.denied_commands, std::vector<std::string>{c});
            EXPECT_TRUE(deny.allowed_commands.empty());
        }
        // Every default member exists.
        for (const auto& member : m.default_set.members) {
            if (auto colon = member.rfind(':'); colon != std::string::npos)
                EXPECT_TRUE(all.contains(member.substr(0, colon))) << member;
            else EXPECT_TRUE(m.permissions.contains(member)) << member;
        }
    }
    EXPECT_EQ(permissions, 386u);
    EXPECT_EQ(commands, 193u);
    EXPECT_EQ(allow_identifier("set_as_windows_menu_for_nsapp"), "allow-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(all.at("core:app").permissions.begin()->first, "allow-app-hide");
    EXPECT_EQ(all.at("core:app").permissions.rbegin()->first, "deny-version");
}

TEST(Manifests, DefaultSetResolution) {
    auto app = resolve_refs({{"core:app", "default"}});
    EXPECT_EQ(app, (std::set<std::string>{"plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
                                          "plugin:app|register_listener", "plugin:app|remove_listener",
                                          "plugin:app|shell_version", "plugin:app|version"}));
    EXPECT_EQ(resolve_refs({{"core:app", "allow-app-hide"}}), std::set<std::string>{"plugin:app|app_hide"});
    EXPECT_EQ(resolve_refs({{"shell", "default"}}), std::set<std::string>{"plugin:shell|open"});
    EXPECT_TRUE(resolve_refs({{"webdriver", "default"}}).empty());

    auto core = resolve_refs({{"core", "default"}});
    EXPECT_EQ(core.size(), 88u);
    std::map<std::string, int> per_plugin;
    for (const auto& name : core) per_plugin[name.substr(7, name.find('|') - 7)]++;
    EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 7},
                                                      {"event", 4},
                                                      {"image", 5},
                                                      {"menu", 22},
                                                      {"path", 8},
                                                      {"resources", 1},
                                                      {"tray", 11},
                                                      {"webview", 4},
                                                      {"window", 26}}));
    // The union of the nine core default sets, nothing more.
    std::set<std::string> unioned;
    for (auto key : {"core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources", "core:tray",
                     "core:webview", "core:window"})
        for (auto& n : resolve_refs({{key, "default"}})) unioned.insert(n);
    EXPECT_EQ(core, unioned);

    EXPECT_FALSE(resolve({Capability{{"main"}, {{"core:window", "allow-fly"}}}}));
    EXPECT_FALSE(resolve({Capability{{"main"}, {{"nosuch", "default"}}}}));
}

TEST(Manifests, DenyOutweighsAllow) {
    auto t = resolve({Capability{{"main"}, {{"dialog", "default"}, {"dialog", "deny-save"}}}});
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->allowed.contains("plugin:dialog|save"));
    EXPECT_TRUE(t->denied.contains("plugin:dialog|save"));
    EXPECT_TRUE(t->lookup("plugin:dialog|save", "main", "main", true).empty());
    EXPECT_FALSE(t->lookup("plugin:dialog|ask", "main", "main", true).empty());
}

// The plugin commands this shell declares (the command list test checks this against the registry).
const std::set<std::string> kShellCommands = {
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|version",
    "plugin:dialog|open",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:shell|open",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|internal_toggle_devtools",
    "plugin:window|close",
    "plugin:window|destroy",
    "plugin:window|get_all_windows",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_focused",
    "plugin:window|is_maximized",
    "plugin:window|is_visible",
    "plugin:window|scale_factor",
    "plugin:window|show",
    "plugin:window|start_dragging",
    "plugin:window|title",
};

TEST(PermissionTable, ThePublishedCapabilitiesResolveToTheirGrants) {
    // The manifests' sets as the published capabilities use them resolve to the 118 entries.
    std::vector<Capability> published = {
        {{"main"},
         {{"core", "default"},
          {"core:webview", "allow-webview-close"},
          {"core:window", "allow-close"},
          {"core:window", "allow-destroy"},
          {"core:window", "allow-show"},
          {"core:window", "allow-start-dragging"},
          {"dialog", "allow-open"},
          {"process", "default"},
          {"shell", "allow-open"},
          {"shell", "allow-spawn"},
          {"shell", "allow-kill"},
          {"shell", "allow-stdin-write"},
          {"store", "default"},
          {"updater", "default"}}},
        {{"splash"}, {{"core:window", "allow-start-dragging"}, {"core:window", "allow-internal-toggle-maximize"}}},
    };
    auto full = resolve(published);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->allowed.size(), 118u);
    EXPECT_EQ(keys(*full), published_grants());
}

TEST(PermissionTable, GrantsExactlyTheCommandsTheShellHas) {
    // Nothing the shell lacks (no store, tray, menu or image plugin, no process control), and
    // nothing the shell has is left unreachable.
    const PermissionTable& table = permission_table();
    EXPECT_EQ(keys(table), kShellCommands);
    for (const auto& c : kProcessGrants) EXPECT_FALSE(table.allowed.contains(c)) << c;
    EXPECT_FALSE(table.allowed.contains("plugin:store|get"));
    EXPECT_TRUE(table.denied.empty());

    for (const auto& [name, records] : table.allowed) {
        SCOPED_TRACE(name);
        bool splash = name == "plugin:window|start_dragging" || name == "plugin:window|internal_toggle_maximize";
        ASSERT_EQ(records.size(), splash ? 2u : 1u);
        EXPECT_EQ(records[0].windows.size(), 1u);
        EXPECT_EQ(records[0].windows[0].text(), "main");
        EXPECT_TRUE(records[0].webviews.empty());
        if (splash) {
            EXPECT_EQ(records[1].windows[0].text(), "splash");
        }
    }
}

TEST(PermissionTable, PatternsMatchWholeLabelsWithCase) {
    struct Case {
        std::string pattern, label;
        bool match;
    };
    for (const auto& c : std::vector<Case>{{"main", "main", true},
                                           {"main", "Main", false},
                                           {"main", "main2", false},
                                           {"main", "", false},
                                           {"win-*", "win-7", true},
                                           {"win-?", "win-12", false},
                                           {"[ab]x", "bx", true},
                                           {"[ab]x", "cx", false},
                                           {"*", "", true},
                                           {"a*", "b/a", false}}) {
        EXPECT_EQ(Pattern(c.pattern).matches(c.label), c.match) << c.pattern << " ~ " << c.label;
    }
}

TEST(Decide, PageCallsAreRoutedOrRefused) {
    struct Case {
        std::string command, window, webview;
        bool local;
        Decision::Kind kind;
        std::string plugin, target;
    };
    const std::vector<Case> cases = {
        {"plugin:dialog|open", "main", "main", true, Decision::Plugin, "dialog", "open"},
        {"plugin:dialog|save", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:deep-link|get_current", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:shell|open", "main", "main", true, Decision::Plugin, "shell", "open"},
        {"plugin:shell|execute", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:shell|spawn", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:shell|kill", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:shell|stdin_write", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:window|show", "main", "main", true, Decision::Plugin, "window", "show"},
        {"plugin:window|get_all_windows", "main", "main", true, Decision::Plugin, "window", "get_all_windows"},
        {"plugin:app|version", "main", "main", true, Decision::Plugin, "app", "version"},
        {"plugin:app|app_hide", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:updater|check", "main", "main", true, Decision::Plugin, "updater", "check"},
        {"plugin:process|restart", "main", "main", true, Decision::Plugin, "process", "restart"},
        // Granted by the published sets, but this shell has no such command.
        {"plugin:store|get", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:process|exit", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:window|set_title", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:path|resolve_directory", "main", "main", true, Decision::Plugin, "path", "resolve_directory"},
        {"plugin:window|start_dragging", "splash", "splash", true, Decision::Plugin, "window", "start_dragging"},
        {"plugin:window|internal_toggle_maximize", "splash", "splash", true, Decision::Plugin, "window",
         "internal_toggle_maximize"},
        {"plugin:window|show", "splash", "splash", true, Decision::Refused, "", ""},
        {"plugin:event|listen", "splash", "splash", true, Decision::Refused, "", ""},
        {"plugin:event|listen", "main", "preview", false, Decision::Refused, "", ""},
        {"plugin:event|listen", "main", "academy", false, Decision::Refused, "", ""},
        {"plugin:event|listen", "main", "main", true, Decision::Plugin, "event", "listen"},
        {"read_file", "main", "preview", false, Decision::Refused, "", ""},
        {"read_file", "main", "main", true, Decision::Own, "", "read_file"},
        {"db_list_projects", "splash", "splash", true, Decision::Own, "", "db_list_projects"},
        {"no_such_command", "main", "main", true, Decision::Own, "", "no_such_command"},
        {"plugin:nosuch|thing", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:window", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:window|show", "Main", "Main", true, Decision::Refused, "", ""},
        {"plugin:window|show", "main ", "main", true, Decision::Refused, "", ""},
        {"plugin:window|show", "other", "other", true, Decision::Refused, "", ""},
        // No command of this name is declared, so no grant names it either.
        {"plugin:channel|fetch", "main", "main", true, Decision::Refused, "", ""},
        {"plugin:channel|fetch", "splash", "splash", true, Decision::Refused, "", ""},
        {"plugin:channel|fetch", "main", "preview", false, Decision::Refused, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " from " + c.window + "/" + c.webview);
        Decision d = decide(c.command, c.window, c.webview, c.local);
        EXPECT_EQ(d.kind, c.kind);
        if (c.kind == Decision::Refused) {
            EXPECT_EQ(d.refusal, "Command " + c.command + " not allowed by ACL");
        } else {
            EXPECT_EQ(d.plugin, c.plugin);
            EXPECT_EQ(d.command, c.target);
            EXPECT_TRUE(d.refusal.empty());
        }
    }
}
