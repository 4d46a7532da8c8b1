#pragma once
// The user's home folder: `HOME` when it is set to valid text, else the password database's entry
// of the current user. Never a guessed folder.
#include <optional>
#include <string>

namespace moriv::ssh {

std::optional<std::string> home_folder();

// "~" at the start of a path becomes the home folder; nothing else changes ("~x" becomes the home
// folder followed by "x"). Without a leading "~" or without a home folder the path is unchanged.
std::string expand_tilde(const std::string& path);

}  // namespace moriv::ssh
