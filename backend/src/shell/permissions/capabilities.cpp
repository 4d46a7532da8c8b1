#include "shell/permissions/permissions.hpp"

namespace moriv::permissions {

const std::vector<Capability>& capabilities() {
    static const std::vector<Capability> caps = {
        {{"main"},
         {
             {"core", "default"},
             {"core:webview", "allow-webview-close"},
             {"core:window", "allow-close"},
             {"core:window", "allow-destroy"},
             {"core:window", "allow-show"},
             {"core:window", "allow-start-dragging"},
             {"dialog", "allow-open"},
             {"process", "default"},
             // Only opening a URL. Spawning, killing and feeding processes are not granted: the
             // page never uses them, and they would let any script in the page run programs.
             {"shell", "allow-open"},
             {"store", "default"},
             {"updater", "default"},
         }},
        {{"splash"},
         {
             {"core:window", "allow-start-dragging"},
             {"core:window", "allow-internal-toggle-maximize"},
         }},
    };
    return caps;
}

}  // namespace moriv::permissions
