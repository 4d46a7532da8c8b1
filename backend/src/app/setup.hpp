#pragma once
// The setup hook: run once by the shell when the windows exist; builds the application menu and
// turns the program's own menu items into events for the page.
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "lib/app_handle.hpp"
#include "shell/menu.hpp"

namespace moriv::shell {
class Application;
}

namespace moriv {

class WorkQueue;
class DbState;

// The menu bar: "Moriv" then "Edit". The platform has no Hide Others and Show All, so they are
// left out.
shell::Menu application_menu();

// An error ends the program ("Failed to setup app: ...").
std::expected<void, std::string> setup_app(shell::Application& app);

// The main window comes back where the user left it: its place is kept in the settings
// ("windowGeometry"), read here once and written on `queue` after each settled change.
void keep_window_place(shell::Application& app, const std::shared_ptr<DbState>& db,
                       const std::shared_ptr<WorkQueue>& queue);

// Takes the user's login shell's environment once, on `queue`, for every child to start from:
// detection and the first terminal wait for it, nothing else does. Called beside the first window.
void start_login_environment(WorkQueue& queue);

// How long the work still under way at quit gets to finish.
inline constexpr std::chrono::milliseconds kQuitGrace{3000};

// The stop at quit, once the windows are gone: the worker pool lets its queues finish within the
// grace, then every thread of it is joined (the SSH sessions' and the devtools bridge's too).
void stop_background_work();

// Logs every chosen item; "settings" and "check-updates" go to the pages as events.
void handle_menu_event(const AppHandle& app, const std::string& id);

}  // namespace moriv
