#pragma once
// User settings as text keys and text values; the page owns the keys.
#include <map>
#include <optional>
#include <string>

#include "db/database.hpp"

namespace moriv {

Result<std::optional<std::string>> db_get_setting(DbState& db, std::string key);
Result<void> db_set_setting(DbState& db, std::string key, std::string value);
Result<std::map<std::string, std::string>> db_get_all_settings(DbState& db);

}  // namespace moriv
