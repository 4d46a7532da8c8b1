/*
 * Computes window rectangles from work areas and turns a kept place into JSON text and back. A
 * stored text goes through window_place_from_text, which checks types and ranges, and the result
 * then goes to restore_window, which fits it to the current areas. A first start uses fit_window
 * instead. Nothing here holds state, so the calls depend only on their arguments.
 */
#include "shell/window_place.hpp"

#include <algorithm>

#include "lib/json.hpp"

namespace moriv::shell {

namespace {

// A window's side on an area's side: the wanted length when it fits, else nine tenths of the
// room (a window the full size of the area leaves its frame off the screen).
int fit_length(int room, int wanted, int minimum) {
    room = std::max(room, 1);
    if (wanted <= room) return std::max(wanted, std::min(minimum, room));
    int fitted = room * 9 / 10;
    // The minimum beats the nine tenths but not the room: with room 1000 and wanted 1200, a
    // minimum of 400 gives 900, 950 gives 950 and 1100 gives 1000.
    return std::clamp(std::max(fitted, minimum), 1, room);
}

int centred(int start, int room, int length) { return start + std::max(0, room - length) / 2; }

// Shared area in square pixels, 0 when the rectangles only touch. The product is long long because
// two sides of 65536 would overflow an int.
long long overlap(const ScreenRect& a, const ScreenRect& b) {
    const long long w = std::min<long long>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long long h = std::min<long long>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

ScreenRect fit_window(const ScreenRect& area, int width, int height, int min_width, int min_height) {
    ScreenRect r;
    r.width = fit_length(area.width, width, min_width);
    r.height = fit_length(area.height, height, min_height);
    r.x = centred(area.x, area.width, r.width);
    r.y = centred(area.y, area.height, r.height);
    return r;
}

ScreenRect restore_window(const std::vector<ScreenRect>& areas, const WindowPlace& kept, int min_width,
                          int min_height) {
    if (areas.empty()) return kept.rect;
    const ScreenRect* on = &areas.front();
    if (kept.positioned) {
        long long best = 0;
        // The strict comparison leaves a tie with the earlier area.
        for (const auto& a : areas)
            if (long long o = overlap(a, kept.rect); o > best) {
                best = o;
                on = &a;
            }
        if (best == 0) on = &areas.front();
    }
    const ScreenRect& a = *on;
    ScreenRect r;
    // Capping the minimum at the area's width keeps the lower bound from passing the upper one,
    // which std::clamp requires.
    r.width = std::clamp(kept.rect.width, std::min(min_width, a.width), std::max(a.width, 1));
    r.height = std::clamp(kept.rect.height, std::min(min_height, a.height), std::max(a.height, 1));
    const bool inside = kept.positioned && overlap(a, kept.rect) > 0;
    // The width is settled first because the right limit depends on it: in an area from 0 to 1920,
    // a window 800 wide kept at 1800 moves to 1120.
    r.x = inside ? std::clamp(kept.rect.x, a.x, a.x + a.width - r.width) : centred(a.x, a.width, r.width);
    r.y = inside ? std::clamp(kept.rect.y, a.y, a.y + a.height - r.height) : centred(a.y, a.height, r.height);
    return r;
}

std::string window_place_text(const WindowPlace& p) {
    Json j{{"width", p.rect.width}, {"height", p.rect.height}, {"maximized", p.maximized}};
    if (p.positioned) {
        j["x"] = p.rect.x;
        j["y"] = p.rect.y;
    }
    return j.dump();
}

std::optional<WindowPlace> window_place_from_text(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which fails the object test
    // below.
    Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // Sizes beyond any screen are as unsound as negative ones.
    constexpr int kLimit = 1 << 16;
    auto number = [&](const char* key) -> std::optional<int> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        auto v = it->get<long long>();
        if (v < -kLimit || v > kLimit) return std::nullopt;
        return static_cast<int>(v);
    };
    WindowPlace p;
    auto w = number("width"), h = number("height");
    if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    p.rect.width = *w;
    p.rect.height = *h;
    auto x = number("x"), y = number("y");
    // One coordinate alone is dropped, but the size is still used. Negative coordinates pass,
    // since a screen may lie left of or above the origin.
    p.positioned = x && y;
    if (p.positioned) {
        p.rect.x = *x;
        p.rect.y = *y;
    }
    auto m = j.find("maximized");
    p.maximized = m != j.end() && m->is_boolean() && m->get<bool>();
    return p;
}

}  // namespace moriv::shell
