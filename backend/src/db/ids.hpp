#pragma once
// Row ids and times as every table of the database keeps them.
#include <cstdint>
#include <string>

#include "lib/app_error.hpp"

namespace moriv::db {

// A random version-4 UUID from the OS random source: 36 lower-case characters, 8-4-4-4-12.
Result<std::string> new_uuid_v4();

// The wall clock in whole seconds since the Unix epoch (negative before it, never failing).
std::int64_t now_seconds();

}  // namespace moriv::db
