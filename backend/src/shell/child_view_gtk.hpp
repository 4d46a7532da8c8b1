#pragma once
// Internal to the shell: where a window keeps the overlay that holds its child web views.
namespace moriv::shell {
inline constexpr const char* kChildOverlayKey = "moriv-child-overlay";
}
