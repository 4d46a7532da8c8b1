#pragma once
#include <functional>
#include <optional>
#include <string>

namespace moriv::platform {

// The user's preferred interface language as a language tag ("ru-RU", "en"), from the POSIX
// locale variables in their order of precedence; "en" when none names a language or the locale
// they set is C (or POSIX).
std::string preferred_ui_language();

// Same, reading variables through `getenv_fn` (for tests).
std::string preferred_ui_language(const std::function<std::optional<std::string>(const char*)>& getenv_fn);

}  // namespace moriv::platform
