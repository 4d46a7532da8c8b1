#pragma once
// The shell's own commands, which pages reach as "plugin:<plugin>|<command>". All run on the main
// thread; the permission check has let the call through before any of them is found.
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace moriv::shell {

// The always-present plugins (window, webview, event, app, path), and of the optional ones
// (dialog, shell, updater, process) those enabled.
void register_shell_commands(CommandRegistry& registry, const std::vector<std::string>& enabled_plugins);

// One plugin each.
void register_window_commands(CommandRegistry& registry);
void register_webview_commands(CommandRegistry& registry);
void register_event_commands(CommandRegistry& registry);
void register_app_commands(CommandRegistry& registry);
void register_path_commands(CommandRegistry& registry);
void register_dialog_commands(CommandRegistry& registry);
void register_opener_commands(CommandRegistry& registry);

// The command line without the program name, kept for the deep-link plugin before the loop runs.
void set_start_arguments(std::vector<std::string> args);
// Called when a page starts listening to `event`: the start link goes out the first time a page
// listens to the deep-link event, so it is not lost before the page is ready.
void deep_link_page_listens(const AppHandle& app, const std::string& event);
// A link a later start passed on (main thread): out at once when a page listens, else it waits.
void deliver_deep_link(const AppHandle& app, std::string link);

}  // namespace moriv::shell
