// The menu bar of the "main" window. Only the application's own items bind accelerators: the
// standard Edit items show theirs but leave the keys to the web view, which handles them itself,
// so the page's editor and terminal keep Ctrl+C, Ctrl+V and the others.
#include "shell/menu.hpp"

#include <memory>

#include "platform/locale.hpp"
#include "shell/gtk_app.hpp"
#include "version.hpp"

namespace moriv::shell {

namespace {

// The first two keys hang the bar and its accelerator group on the window, where the next set_menu
// finds them; the third hangs a Chosen on each item that is no separator.
constexpr const char* kMenuBarKey = "moriv-menubar";
constexpr const char* kAccelKey = "moriv-menu-accels";
constexpr const char* kEntryKey = "moriv-menu-entry";

// GTK's own translated labels for the standard items.
const char* stock(const char* label) { return g_dpgettext2("gtk30", "Stock label", label); }

// One row per standard item. Whether command is null decides how perform carries the item out:
// through WebKit, or by its role.
struct Standard {
    MenuRole role;
    const char* id;
    const char* label;    // mnemonic label
    const char* shown;    // accelerator shown, not bound; null for none
    const char* command;  // WebKit editing command; null when not an Edit item
};

const Standard kStandard[] = {
    {MenuRole::About, "about", "_About", nullptr, nullptr},
    {MenuRole::Hide, "hide", "Hide", nullptr, nullptr},
    {MenuRole::Quit, "quit", "_Quit", nullptr, nullptr},
    {MenuRole::Undo, "undo", "_Undo", "<Control>z", WEBKIT_EDITING_COMMAND_UNDO},
    {MenuRole::Redo, "redo", "_Redo", "<Control><Shift>z", WEBKIT_EDITING_COMMAND_REDO},
    {MenuRole::Cut, "cut", "Cu_t", "<Control>x", WEBKIT_EDITING_COMMAND_CUT},
    {MenuRole::Copy, "copy", "_Copy", "<Control>c", WEBKIT_EDITING_COMMAND_COPY},
    {MenuRole::Paste, "paste", "_Paste", "<Control>v", WEBKIT_EDITING_COMMAND_PASTE},
    {MenuRole::SelectAll, "select-all", "Select _All", "<Control>a", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

// Null for Item and Separator, which have no row. build_item uses the result unchecked for every
// other role, so a new standard role needs a row in kStandard too.
const Standard* standard(MenuRole role) {
    for (const auto& s : kStandard)
        if (s.role == role) return &s;
    return nullptr;
}

// What one item does when chosen; owned by the item.
struct Chosen {
    GtkApp* app;
    std::shared_ptr<MenuHandler> handler;
    std::string id;
    // Null for the application's own items, for which calling the handler is all there is to do.
    const Standard* standard;
};

// An Edit command goes to the web view that has the keyboard focus, which need not be the main
// one; with the focus elsewhere or nowhere, the main view gets it.
WebKitWebView* focused_view(PageView& main) {
    GtkWidget* focus = main.window ? gtk_window_get_focus(main.window) : nullptr;
    if (focus && WEBKIT_IS_WEB_VIEW(focus)) return WEBKIT_WEB_VIEW(focus);
    return main.view;
}

// Shows the dialog and returns at once, without a nested main loop.
void about(PageView& main) {
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* info = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(info, kAppName);
    gtk_about_dialog_set_version(info, kAppVersion);
    // In the language of GTK's own labels around them.
    const bool ru = platform::preferred_ui_language().starts_with("ru");
    gtk_about_dialog_set_comments(info, ru ? kAppDescriptionRu : kAppDescription);
    gtk_about_dialog_set_website(info, kAppSite);
    gtk_about_dialog_set_website_label(info, kAppSiteLabel);
    // The licence is short: on the first page, and behind the dialog's own "License" button.
    const char* licence = ru ? kAppLicenceRu : kAppLicence;
    gtk_about_dialog_set_copyright(info, licence);
    gtk_about_dialog_set_license_type(info, GTK_LICENSE_CUSTOM);
    gtk_about_dialog_set_license(info, licence);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), main.window);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Closing the dialog also emits "response", so this one connection destroys it however the
    // user leaves it.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// The handler hears of the choice first, for own and standard items alike; only then does the
// shell do a standard item's own action.
void perform(const Chosen& c) {
    (*c.handler)(c.app->handle(), c.id);
    if (!c.standard) return;
    // Looked up at each choice rather than kept in Chosen, as the window may be gone by then; the
    // action is then skipped, though the handler has been called.
    PageView* main = c.app->find_window("main");
    if (!main || !main->window) return;
    if (c.standard->command) {
        webkit_web_view_execute_editing_command(focused_view(*main), c.standard->command);
        return;
    }
    // Edit items have returned above, so just About, Hide and Quit get here.
    switch (c.standard->role) {
        case MenuRole::About: about(*main); break;
        case MenuRole::Hide: c.app->hide_window(*main); break;
        case MenuRole::Quit:
            // After the menu has finished with its items, which go with the window.
            g_idle_add(
                +[](gpointer app) -> gboolean {
                    // As closing the main window: the page may first ask about unsaved edits.
                    static_cast<GtkApp*>(app)->request_quit();
                    return G_SOURCE_REMOVE;
                },
                c.app);
            break;
        default: break;
    }
}

// Makes one widget, not yet in any menu; the caller must append it or report the error. A
// separator gets no Chosen and no signal, so it never reaches the handler.
std::expected<GtkWidget*, std::string> build_item(const MenuEntry& e, GtkApp* app,
                                                  const std::shared_ptr<MenuHandler>& handler, GtkAccelGroup* accels) {
    if (e.role == MenuRole::Separator) return gtk_separator_menu_item_new();
    GtkWidget* item = nullptr;
    // A plain pointer until the item takes it over below, so each failure before that has to
    // delete it.
    auto* chosen = new Chosen{app, handler, {}, nullptr};
    if (e.role == MenuRole::Item) {
        if (e.id.empty()) {
            delete chosen;
            return std::unexpected("a menu item needs an id (\"" + e.text + "\")");
        }
        guint key = 0;
        GdkModifierType mods{};
        if (!e.accelerator.empty()) {
            // A text GTK cannot parse leaves key at 0, which is how a bad accelerator is told from
            // a good one; "<Control>comma" gives the comma key with the Control modifier.
            gtk_accelerator_parse(e.accelerator.c_str(), &key, &mods);
            if (key == 0) {
                delete chosen;
                return std::unexpected("invalid accelerator \"" + e.accelerator + "\" for menu item " + e.id);
            }
        }
        chosen->id = e.id;
        item = gtk_menu_item_new_with_label(e.text.c_str());
        // This both binds the key in the window's group and shows it beside the label. Without an
        // accelerator key is still 0 and nothing is bound.
        if (key) gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    } else {
        const Standard* s = standard(e.role);
        chosen->id = s->id;
        chosen->standard = s;
        // The underscore marks the mnemonic letter, the t in "Cu_t". Hide is not looked up in
        // GTK's catalogue and keeps the label from the table.
        item = gtk_menu_item_new_with_mnemonic(s->role == MenuRole::Hide ? s->label : stock(s->label));
        if (s->shown) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(s->shown, &key, &mods);
            // Sets the text on the label only. Adding it to the accelerator group instead would
            // let the menu take Ctrl+C before the page sees it.
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
        }
    }
    // From here the item owns chosen and deletes it when the item itself is finalized.
    g_object_set_data_full(G_OBJECT(item), kEntryKey, chosen, [](gpointer p) { delete static_cast<Chosen*>(p); });
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* i, gpointer) {
                         perform(*static_cast<Chosen*>(g_object_get_data(G_OBJECT(i), kEntryKey)));
                     }),
                     nullptr);
    return item;
}

}  // namespace

std::string standard_id(MenuRole role) {
    const Standard* s = standard(role);
    return s ? s->id : "";
}

// Builds the whole new bar before touching the window, so an error in any entry leaves the menu
// set before in place and working.
std::expected<void, std::string> set_menu(Application& application, const Menu& menu, MenuHandler handler) {
    auto* app = dynamic_cast<GtkApp*>(&application);
    if (!app) return std::unexpected(std::string("the menu needs the GTK application"));
    PageView* main = app->find_window("main");
    if (!main || !main->window) return std::unexpected(std::string("no \"main\" window for the menu"));
    // The bar is packed into the window's own child, which therefore has to be a GtkBox.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(main->window));
    if (!content || !GTK_IS_BOX(content))
        return std::unexpected(std::string("the \"main\" window has no room for a menu"));

    // All items of this menu share one handler, which lives until the last of them is gone.
    auto shared = std::make_shared<MenuHandler>(std::move(handler));
    GtkAccelGroup* accels = gtk_accel_group_new();
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& sub : menu.submenus) {
        GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
        GtkWidget* items = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(items), accels);
        for (const auto& e : sub.entries) {
            auto item = build_item(e, app, shared, accels);
            if (!item) {
                // At this point items is not yet the submenu of top, nor top a child of bar, so
                // each needs its own destroy; the submenus finished earlier go with bar.
                gtk_widget_destroy(items);
                gtk_widget_destroy(top);
                gtk_widget_destroy(bar);
                g_object_unref(accels);
                return std::unexpected(item.error());
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(items), *item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }

    // A menu set before goes, with its accelerators.
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(main->window), kMenuBarKey)))
        gtk_widget_destroy(old);
    if (auto* old = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(main->window), kAccelKey)))
        gtk_window_remove_accel_group(main->window, old);
    gtk_window_add_accel_group(main->window, accels);
    // The window's data takes over the reference from gtk_accel_group_new, and storing the new
    // group releases the one kept there before. That is why the old group is taken off the window
    // first.
    g_object_set_data_full(G_OBJECT(main->window), kAccelKey, accels, g_object_unref);
    g_object_set_data(G_OBJECT(main->window), kMenuBarKey, bar);
    // Clears the stored pointer when the bar dies, so that a later set_menu does not destroy a
    // dead widget. The comparison keeps an older bar from wiping the entry of a newer one.
    g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* b, gpointer w) {
                         if (g_object_get_data(G_OBJECT(w), kMenuBarKey) == b)
                             g_object_set_data(G_OBJECT(w), kMenuBarKey, nullptr);
                     }),
                     main->window);

    gtk_box_pack_start(GTK_BOX(content), bar, FALSE, FALSE, 0);
    // Packing puts the bar after the children already there; moving it to position 0 brings it to
    // the top.
    gtk_box_reorder_child(GTK_BOX(content), bar, 0);
    gtk_widget_show_all(bar);
    return {};
}

}  // namespace moriv::shell
