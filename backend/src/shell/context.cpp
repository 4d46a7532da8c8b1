/*
 * Fills in the start-up configuration with its two windows and decides which of them a display
 * gets.
 */
#include "shell/context.hpp"

namespace moriv::shell {

Context generated_context(const assets::AssetTable& table) {
    constexpr Rgba kBackground{8, 8, 10, 255};
    Context c;
    // Held by address, so the table must outlive this Context and its copies.
    c.assets = &table;

    WindowDef main;
    main.label = "main";
    main.url = "index.html";
    main.center = true;
    main.width = 1400;
    main.height = 900;
    main.min_width = 800;
    main.min_height = 600;
    main.title = "Moriv";
    main.visible = false;
    main.background_color = kBackground;
    c.windows.push_back(main);

    WindowDef splash;
    splash.label = "splash";
    splash.url = "/splash.html";
    splash.center = true;
    splash.width = 420;
    splash.height = 260;
    splash.resizable = false;
    splash.decorations = false;
    splash.always_on_top = true;
    splash.shadow = false;
    splash.background_color = kBackground;
    c.windows.push_back(splash);
    return c;
}

bool made_on(const WindowDef& def, bool wayland) {
    if (!def.create) return false;
    // The splash is centred and undecorated, so Wayland gives false; main keeps its default
    // decorations and gives true.
    return !(wayland && def.center && !def.decorations);
}

}  // namespace moriv::shell
