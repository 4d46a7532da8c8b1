#pragma once
// The configuration compiled into the program: identity, the two windows, and the embedded pages.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "version.hpp"

namespace moriv::assets {
class AssetTable;
}

namespace moriv::shell {

struct Rgba {
    unsigned char r, g, b, a;
};

struct WindowDef {
    std::string label;
    bool create = true;
    std::string url = "index.html";
    bool center = false;
    int width = 800, height = 600;
    std::optional<int> min_width, min_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::optional<std::string> title;
    bool focus = true;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool drag_drop_enabled = true;
    std::optional<Rgba> background_color;
};

struct AppIdentity {
    std::string product_name = "Moriv";
    std::string version = kAppVersion;
    std::string identifier = "com.moriv.ide";
    std::string description = "AI Workspace";
    std::string short_name = "moriv";
};

// Pages of the application are served under this origin; it is also what "local" means
// for the permission checks.
inline constexpr const char* kAppScheme = "moriv-app";
inline constexpr const char* kAppOrigin = "moriv-app://localhost";

struct Context {
    AppIdentity identity;
    std::vector<WindowDef> windows;
    const assets::AssetTable* assets = nullptr;
};

// Builds the record; called once, on the start-up thread.
Context generated_context(const assets::AssetTable& table);

}  // namespace moriv::shell
