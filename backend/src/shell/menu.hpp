#pragma once
// The application menu: plain data from the application, turned into a GTK menu bar at the top
// of the "main" window. The shell performs the standard items' actions itself and reports every
// chosen item, standard ones included, to one handler by id.
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"

namespace moriv::shell {

class Application;

// What an entry is: the application's own item, a separator, or a standard item whose id,
// text and action come from the shell.
enum class MenuRole { Item, Separator, About, Hide, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll };

struct MenuEntry {
    MenuRole role = MenuRole::Item;
    std::string id;           // own items only
    std::string text;         // own items only
    std::string accelerator;  // own items only, GTK syntax ("<Control>comma"); empty for none
};

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

struct Menu {
    std::vector<Submenu> submenus;
};

using MenuHandler = std::function<void(const AppHandle&, const std::string& id)>;

// The id the shell gives a standard item; empty for an own item or a separator.
std::string standard_id(MenuRole role);

// Builds the menu bar into the "main" window, replacing a menu set before, and routes its events
// to the handler. Fails when the menu cannot be built (no "main" window, a bad accelerator, an
// own item without an id). Main thread only.
std::expected<void, std::string> set_menu(Application& app, const Menu& menu, MenuHandler handler);

}  // namespace moriv::shell
