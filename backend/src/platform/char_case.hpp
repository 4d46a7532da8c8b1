#pragma once
// Unicode case mapping of single code points, by the C library's C.UTF-8 tables.
#include <cstdint>

namespace moriv::platform {

// The lower-case mapping of one code point; itself where it has none (or the tables are missing).
std::uint32_t lower_code_point(std::uint32_t c);

}  // namespace moriv::platform
