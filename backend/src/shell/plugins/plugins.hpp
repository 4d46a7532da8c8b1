#pragma once
// The shell's own commands, which pages reach as "plugin:<plugin>|<command>". All run on the main
// thread; the permission check has let the call through before any of them is found.
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace moriv::shell {

// The always-present plugins (window, webview, event, app, path), and of the optional ones
// (dialog, shell) those enabled.
void register_shell_commands(CommandRegistry& registry, const std::vector<std::string>& enabled_plugins);

// One plugin each.
void register_window_commands(CommandRegistry& registry);
void register_webview_commands(CommandRegistry& registry);
void register_event_commands(CommandRegistry& registry);
void register_app_commands(CommandRegistry& registry);
void register_path_commands(CommandRegistry& registry);
void register_dialog_commands(CommandRegistry& registry);
void register_opener_commands(CommandRegistry& registry);

}  // namespace moriv::shell
