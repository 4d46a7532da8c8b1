#include "shell/child_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using moriv::shell::page_zoom;
using moriv::shell::to_widget_pixels;
using moriv::shell::ViewBounds;

// A child view is placed in GTK pixels from a page's CSS pixels: under a text scale the page is
// zoomed by it, and a view placed at the CSS numbers would sit up and left of its place, too small.
TEST(ChildViewPlace, CssPixelsOfAZoomedPageBecomeGtkPixels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double level, resolution, zoom;
    } cases[] = {
        {"no scaling", 1, 96, 1},
        {"GDK_DPI_SCALE 1.25", 1, 120, 1.25},
        {"GDK_DPI_SCALE 1.5", 1, 144, 1.5},
        {"Large Text (Xft/DPI 120)", 1, 120, 1.25},
        {"a page zoomed in under a text scale", 1.1, 120, 1.375},
        {"an unknown resolution is 96 dpi", 1, -1, 1},
        {"no resolution at all", 1, 0, 1},
        {"a zoom level WebKit never gives", nan, 120, 1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(page_zoom(c.level, c.resolution), c.zoom);
    }
    // The preview's placeholder at 1.25: 700 x 500 CSS pixels from (800, 80) cover 875 x 625 GTK
    // pixels from (1000, 100).
    ViewBounds r = to_widget_pixels({800, 80, 700, 500}, page_zoom(1, 120));
    EXPECT_DOUBLE_EQ(r.x, 1000);
    EXPECT_DOUBLE_EQ(r.y, 100);
    EXPECT_DOUBLE_EQ(r.width, 875);
    EXPECT_DOUBLE_EQ(r.height, 625);
}
