#pragma once
// The configuration compiled into the program: identity, the two windows, and the embedded pages.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "version.hpp"

typedef struct _WebKitMemoryPressureSettings WebKitMemoryPressureSettings;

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

// How the app's web processes give memory back at rest. WebKit measures each one's resident size
// every `poll_seconds`; above the conservative share of the limit it drops caches it can rebuild
// and trims the C heap, which otherwise keeps the space of the start-up's large passing
// allocations (30-40 MB). At 64 MB the app's web process is always above it, so that release runs
// at every check; the strict share (which also drops compiled code) is WebKit's own default.
struct WebMemory {
    unsigned limit_mb = 3072;
    double conservative = 64.0 / 3072;
    double strict = 0.5;
    double poll_seconds = 30;
};

// WebKit's record of those settings (the caller frees it with webkit_memory_pressure_settings_free).
WebKitMemoryPressureSettings* web_memory_settings(const WebMemory& memory);

struct Context {
    AppIdentity identity;
    WebMemory web_memory;
    std::vector<WindowDef> windows;
    const assets::AssetTable* assets = nullptr;
};

// Builds the record; called once, on the start-up thread.
Context generated_context(const assets::AssetTable& table);

// Whether the window is made on this display. Wayland lets no program place its own windows: a
// centred window without decorations (the splash) would come up wherever the compositor puts it,
// with nothing to move it by, so there it is not made at all.
bool made_on(const WindowDef& def, bool wayland);

}  // namespace moriv::shell
