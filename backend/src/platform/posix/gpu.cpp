/*
 * Reports whether a folder holds a renderD entry that this process may both read and write. A
 * folder that cannot be opened counts as having none.
 */
#include "platform/gpu.hpp"

#include <dirent.h>
#include <unistd.h>

#include <string_view>

namespace moriv::platform {

bool has_gpu_render_node(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (!name.starts_with("renderD")) continue;
        std::string path = dir + "/" + std::string(name);
        // An entry without access is passed over, as a later one may allow it.
        if (::access(path.c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace moriv::platform
