#pragma once
// User settings as text keys and text values; the page owns the keys.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "lib/arg.hpp"

namespace moriv {

// The value that marks a setting as deleted; writing it wipes the old value from the file.
inline constexpr std::string_view kRemovedSetting = "__removed__";

Result<std::optional<std::string>> db_get_setting(DbState& db, Arg<"key", std::string> key);
Result<void> db_set_setting(DbState& db, Arg<"key", std::string> key, Arg<"value", std::string> value);
Result<std::map<std::string, std::string>> db_get_all_settings(DbState& db);

}  // namespace moriv
