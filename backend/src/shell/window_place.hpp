#pragma once
// Where the main window goes on the screens present: the first size that fits, and a kept place
// brought back within the screens of this start. Plain arithmetic; the GTK side is in windows.cpp.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::shell {

// In logical pixels of the screen, origin top left.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// What is kept from one start to the next: the normal (not maximised) size and place, and whether
// the window was maximised. `positioned` is false where the program cannot know or set a position
// (Wayland).
struct WindowPlace {
    ScreenRect rect;
    bool maximized = false;
    bool positioned = true;
    bool operator==(const WindowPlace&) const = default;
};

// A window of `width` x `height` (at least `min_width` x `min_height`) on a screen whose work area
// is `area`: that size when it fits, else nine tenths of the area, never under the minimum unless
// the minimum itself does not fit; centred in the area.
ScreenRect fit_window(const ScreenRect& area, int width, int height, int min_width, int min_height);

// A kept place on the screens present (`areas`, the work areas, the primary first): on the area it
// overlaps most, or the first when it overlaps none; no larger than that area and wholly inside
// it. Without a kept position it is centred on the first area.
ScreenRect restore_window(const std::vector<ScreenRect>& areas, const WindowPlace& kept, int min_width, int min_height);

// The setting's text (JSON) and back; a text that is not a sound place reads as none.
std::string window_place_text(const WindowPlace& place);
std::optional<WindowPlace> window_place_from_text(std::string_view text);

// The settings key the place is kept under.
inline constexpr const char* kWindowPlaceKey = "windowGeometry";

}  // namespace moriv::shell
