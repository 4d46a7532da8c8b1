/*
 * Checks where windows are put and which are made. fit_window places a first window in one work
 * area, restore_window brings a kept place back onto the screens present, and the two text
 * functions carry a place through the settings. Most tests walk a table of cases with exact
 * expected rectangles, and the placing tests also check through within that the result lies inside
 * a screen.
 */
#include "shell/window_place.hpp"

#include <gtest/gtest.h>

#include "shell/assets/asset_table.hpp"
#include "shell/context.hpp"

using moriv::shell::fit_window;
using moriv::shell::restore_window;
using moriv::shell::ScreenRect;
using moriv::shell::window_place_from_text;
using moriv::shell::window_place_text;
using moriv::shell::WindowPlace;

namespace moriv::shell {
// Found by the test's messages next to the type.
void PrintTo(const ScreenRect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.width << "x" << r.height; }
}  // namespace moriv::shell

namespace {
// Touching edges count as inside, so a window that fills the area exactly passes.
bool within(const ScreenRect& r, const ScreenRect& area) {
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
           r.y + r.height <= area.y + area.height;
}
}  // namespace

// The first window: the wanted 1400x900 where it fits, something smaller and centred where it does not.
TEST(WindowPlace, TheFirstWindowFitsTheWorkAreaItOpensOn) {
    // A side that does not fit becomes 90% of the area, rounded down, but not less than the
    // minimum while that fits. For 1366x741 at y 27 the width is 1229 and the height 666; centring
    // adds 68 to x and 37 to y, which gives 68,64. For 850x620 the 90% would be 765x558, so
    // 800x600 is used.
    struct Case {
        const char* what;
        ScreenRect area;
        ScreenRect want;
    } cases[] = {
        {"a large screen keeps the size", {0, 0, 1920, 1080}, {260, 90, 1400, 900}},
        {"a laptop screen with a top bar", {0, 27, 1366, 741}, {68, 64, 1229, 666}},
        {"the exact size fits", {0, 0, 1400, 900}, {0, 0, 1400, 900}},
        {"a second screen to the right", {1920, 0, 1600, 1000}, {2020, 50, 1400, 900}},
        {"narrow but tall", {0, 0, 1024, 1400}, {51, 250, 921, 900}},
        {"below the minimum, the minimum that fits", {0, 0, 850, 620}, {25, 10, 800, 600}},
        {"smaller than the minimum, the whole area", {10, 20, 640, 480}, {10, 20, 640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenRect got = fit_window(c.area, 1400, 900, 800, 600);
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(within(got, c.area)) << testing::PrintToString(got);
    }
}

// A kept place comes back as it was on the screen it was on, and within a screen when the screens changed.
TEST(WindowPlace, AKeptPlaceIsClampedToTheScreensPresent) {
    // The screens share the edge at x 1920. A window at 1700 that is 1000 wide covers 220 of the
    // left and 780 of the right, so it goes to the right one and its x becomes 1920. One at
    // 1500,500 of 1000x800 moves back to 1920-1000 and 1080-800, that is 920,280.
    const ScreenRect left{0, 0, 1920, 1080}, right{1920, 0, 1280, 1024};
    struct Case {
        const char* what;
        std::vector<ScreenRect> areas;
        WindowPlace kept;
        ScreenRect want;
    } cases[] = {
        {"as it was", {left}, {{100, 80, 1200, 700}}, {100, 80, 1200, 700}},
        {"on the second screen", {left, right}, {{2000, 50, 1000, 800}}, {2000, 50, 1000, 800}},
        {"the second screen is gone: centred on the first", {left}, {{2000, 50, 1000, 800}}, {460, 140, 1000, 800}},
        {"partly off the right edge: moved in", {left}, {{1500, 500, 1000, 800}}, {920, 280, 1000, 800}},
        {"above and left of the screen: moved in", {left}, {{-300, -40, 1000, 800}}, {0, 0, 1000, 800}},
        {"larger than the screen now: shrunk to it", {{0, 0, 1366, 768}}, {{0, 0, 1900, 1000}}, {0, 0, 1366, 768}},
        {"over two screens: on the one it covers most",
         {left, right},
         {{1700, 100, 1000, 600}},
         {1920, 100, 1000, 600}},
        {"below the minimum: the minimum", {left}, {{10, 10, 200, 100}}, {10, 10, 800, 600}},
        {"no position kept (Wayland): centred", {left}, {{0, 0, 1000, 800}, false, false}, {460, 140, 1000, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenRect got = restore_window(c.areas, c.kept, 800, 600);
        EXPECT_EQ(got, c.want);
        bool on_some = false;
        // The window has to lie inside one single screen; being covered by two together does not
        // count.
        for (const auto& a : c.areas) on_some = on_some || within(got, a);
        EXPECT_TRUE(on_some) << testing::PrintToString(got);
    }
}

TEST(WindowPlace, TheSettingReadsBackAndNonsenseReadsAsNone) {
    const WindowPlace places[] = {
        {{-1280, 40, 1200, 700}, false, true},
        {{0, 0, 1920, 1080}, true, true},
        {{0, 0, 1000, 700}, true, false},
    };
    // The whole place is compared, flags included, and one case has a negative x as on a screen
    // left of the first.
    for (const auto& p : places) {
        auto back = window_place_from_text(window_place_text(p));
        ASSERT_TRUE(back) << window_place_text(p);
        EXPECT_EQ(*back, p) << window_place_text(p);
    }
    // Covers empty text, JSON that is no object, a missing side, zero and negative sizes, a
    // string, a fraction, a size far too large and broken JSON. None is rounded or converted:
    // 800.5 and "800" are refused, not read as 800.
    for (const char* bad : {"", "null", "[]", "{\"width\":0,\"height\":600}", "{\"width\":800}",
                            "{\"width\":-5,\"height\":600}", "{\"width\":\"800\",\"height\":600}",
                            "{\"width\":800.5,\"height\":600}", "{\"width\":99999999,\"height\":600}", "{width:1"}) {
        EXPECT_FALSE(window_place_from_text(bad)) << bad;
    }
}

// Wayland places every window itself: the splash, a centred window without a frame, would come
// up anywhere with nothing to move it by, so it is not made there; the main window always is.
TEST(Windows, TheSplashIsNotMadeOnWayland) {
    // An empty asset table is enough, as only the window definitions are looked at.
    const moriv::assets::AssetTable none({}, {}, {});
    const auto context = moriv::shell::generated_context(none);
    auto made = [&](bool wayland) {
        std::vector<std::string> out;
        for (const auto& def : context.windows)
            if (moriv::shell::made_on(def, wayland)) out.push_back(def.label);
        return out;
    };
    // The labels come out in the order of the definitions, so this fixes their order as well.
    EXPECT_EQ(made(false), (std::vector<std::string>{"main", "splash"}));
    EXPECT_EQ(made(true), (std::vector<std::string>{"main"}));
    // A copy of the first definition with create off must not be made even where Wayland plays no
    // part.
    moriv::shell::WindowDef off = context.windows.front();
    off.create = false;
    EXPECT_FALSE(moriv::shell::made_on(off, false));
}
