#include "shell/permissions/permissions.hpp"

namespace moriv::permissions {

const std::vector<Capability>& capabilities() {
    // Named one by one: a set such as "default" would also grant commands this shell does not
    // have, and a grant must name only a command a page can reach.
    static const std::vector<Capability> caps = {
        {{"main"},
         {
             {"core:app", "allow-identifier"},
             {"core:app", "allow-name"},
             {"core:app", "allow-version"},
             {"core:event", "allow-emit"},
             {"core:event", "allow-emit-to"},
             {"core:event", "allow-listen"},
             {"core:event", "allow-unlisten"},
             {"core:path", "allow-resolve-directory"},
             {"core:webview", "allow-internal-toggle-devtools"},
             {"core:window", "allow-close"},
             {"core:window", "allow-destroy"},
             {"core:window", "allow-get-all-windows"},
             {"core:window", "allow-inner-size"},
             {"core:window", "allow-internal-toggle-maximize"},
             {"core:window", "allow-is-focused"},
             {"core:window", "allow-is-maximized"},
             {"core:window", "allow-is-visible"},
             {"core:window", "allow-scale-factor"},
             {"core:window", "allow-show"},
             {"core:window", "allow-start-dragging"},
             {"core:window", "allow-title"},
             {"dialog", "allow-open"},
             {"process", "allow-restart"},
             // Only opening a URL. Spawning, killing and feeding processes are not granted: the
             // page never uses them, and they would let any script in the page run programs.
             {"shell", "allow-open"},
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
