/*
 * Fills the registry with the shell's commands: five plugins unconditionally, four more only when
 * the enabled list holds their exact name. A name that is not tested here is ignored without an
 * error.
 */
#include "shell/plugins/plugins.hpp"

#include <algorithm>

#include "updater/commands.hpp"

namespace moriv::shell {

void register_shell_commands(CommandRegistry& r, const std::vector<std::string>& enabled) {
    auto on = [&](const char* plugin) { return std::find(enabled.begin(), enabled.end(), plugin) != enabled.end(); };
    register_window_commands(r);
    register_webview_commands(r);
    register_event_commands(r);
    register_app_commands(r);
    register_path_commands(r);
    if (on("dialog")) register_dialog_commands(r);
    if (on("shell")) register_opener_commands(r);
    if (on("updater")) register_updater_commands(r);
    if (on("process")) register_process_commands(r);
}

}  // namespace moriv::shell
