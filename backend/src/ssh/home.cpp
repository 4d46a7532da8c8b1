#include "ssh/home.hpp"

#include "platform/user_dirs.hpp"

namespace moriv::ssh {

std::optional<std::string> home_folder() { return platform::home_dir_text(); }

std::string expand_tilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    auto home = home_folder();
    if (!home) return path;
    return *home + path.substr(1);
}

}  // namespace moriv::ssh
