/*
 * Computes a 32 by 32 RGBA icon from distances to shapes instead of loading an image; the pixels
 * are drawn on first request and then shared.
 */
#include "shell/icon.hpp"

#include <cmath>

namespace moriv::shell {

namespace {
// The product mark: a warm rounded tile with a dark "M" stroke.
std::array<std::uint8_t, 32 * 32 * 4> draw() {
    std::array<std::uint8_t, 32 * 32 * 4> px{};
    auto dist_to_segment = [](double px_, double py, double ax, double ay, double bx, double by) {
        double dx = bx - ax, dy = by - ay;
        double t = ((px_ - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
        // Clamping to the segment's ends gives the stroke round caps and joins; a zero-length
        // segment would divide by zero above.
        t = std::fmax(0, std::fmin(1, t));
        return std::hypot(px_ - (ax + t * dx), py - (ay + t * dy));
    };
    const double stroke[][4] = {{9, 23, 9, 9}, {9, 9, 16, 17}, {16, 17, 23, 9}, {23, 9, 23, 23}};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            double cx = x + 0.5, cy = y + 0.5;
            // Rounded square with radius 7 inside a 1-pixel margin.
            double qx = std::fmax(std::fabs(cx - 16) - 8, 0), qy = std::fmax(std::fabs(cy - 16) - 8, 0);
            double edge = std::hypot(qx, qy) - 7;
            // Halfway down the left side, x = 0 gives edge 0.5 and alpha 0, x = 1 gives -0.5 and
            // alpha 1.
            double alpha = std::fmin(1, std::fmax(0, 0.5 - edge));
            double d = 1e9;
            for (auto& s : stroke) d = std::fmin(d, dist_to_segment(cx, cy, s[0], s[1], s[2], s[3]));
            // Full ink up to 1.2 pixels from the stroke's centre line, none from 2.2, a linear
            // blend between.
            double ink = std::fmin(1, std::fmax(0, 2.2 - d));
            auto mix = [&](double a, double b) { return static_cast<std::uint8_t>(std::lround(a + (b - a) * ink)); };
            std::uint8_t* p = &px[(y * 32 + x) * 4];
            p[0] = mix(196, 8);
            p[1] = mix(168, 8);
            p[2] = mix(130, 10);
            // Straight alpha: the colours above are not multiplied by it.
            p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
        }
    }
    return px;
}
}  // namespace

const std::array<std::uint8_t, 32 * 32 * 4>& default_window_icon() {
    static const auto icon = draw();
    return icon;
}

}  // namespace moriv::shell
