#pragma once
#include <array>
#include <cstdint>

namespace moriv::shell {

// The default window icon: 32 × 32 RGBA pixels, rows top to bottom.
const std::array<std::uint8_t, 32 * 32 * 4>& default_window_icon();

}  // namespace moriv::shell
