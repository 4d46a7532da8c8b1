#pragma once
// The user's own folders and login shell: the environment first, then the password database.
#include <filesystem>
#include <optional>
#include <string>

namespace moriv::platform {

// `HOME` when set and not empty, else the home folder of the password database.
std::optional<std::filesystem::path> home_dir();

// As home_dir, but only as valid UTF-8 text: an invalid `HOME` falls back on the password
// database, an invalid entry there gives none.
std::optional<std::string> home_dir_text();

// `$XDG_CONFIG_HOME` when it is an absolute path (relative values are ignored, as the XDG rules
// say), else `<home>/.config`; none when no home is known.
std::optional<std::filesystem::path> config_dir();

// `$XDG_STATE_HOME` when it is an absolute path, else `<home>/.local/state`; none when no home is
// known.
std::optional<std::filesystem::path> state_dir();

// The login shell of the password database, when it names one.
std::optional<std::string> login_shell();

}  // namespace moriv::platform
