#pragma once
// Versioned schema migrations, recorded in `_migrations`.
#include <cstdint>
#include <span>
#include <string_view>

#include "db/sqlite.hpp"
#include "lib/app_error.hpp"

namespace moriv::db {

struct Migration {
    std::uint32_t version;
    std::string_view name;
    std::string_view sql;
};

// The built-in list, in version order.
std::span<const Migration> migrations();

// Brings the schema up to date: every listed migration above the recorded version runs, its script
// and its record in one transaction, so a failing script leaves nothing behind. Errors carry the
// start-up text alone (AppError::other).
Result<void> run_migrations(sqlite::Connection& conn, std::span<const Migration> list = migrations());

}  // namespace moriv::db
