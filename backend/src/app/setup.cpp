#include "app/setup.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

#include "db/settings.hpp"
#include "lib/work_queue.hpp"
#include "platform/child_environment.hpp"
#include "platform/user_dirs.hpp"
#include "shell/application.hpp"
#include "shell/window_place.hpp"

namespace moriv {

shell::Menu application_menu() {
    using shell::MenuEntry;
    using R = shell::MenuRole;
    const MenuEntry sep{R::Separator};
    return shell::Menu{{
        {"Moriv",
         {{R::About},
          sep,
          {R::Item, "settings", "Settings...", "<Control>comma"},
          sep,
          {R::Item, "check-updates", "Check for Updates...", ""},
          sep,
          {R::Hide},
          sep,
          {R::Quit}}},
        {"Edit", {{R::Undo}, {R::Redo}, sep, {R::Cut}, {R::Copy}, {R::Paste}, {R::SelectAll}}},
    }};
}

std::expected<void, std::string> setup_app(shell::Application& app) {
    return shell::set_menu(app, application_menu(), &handle_menu_event);
}

void keep_window_place(shell::Application& app, const std::shared_ptr<DbState>& db,
                       const std::shared_ptr<WorkQueue>& queue) {
    // Read before the page runs: no command holds the database yet.
    std::optional<std::string> kept;
    if (auto v = db_get_setting(*db, std::string(shell::kWindowPlaceKey)); v && *v) kept = std::move(**v);
    shell::keep_window_place(app, std::move(kept), [db, queue](std::string text) {
        // One queue of one: the last place written is the last one seen.
        queue->post([db, text = std::move(text)] {
            if (auto r = db_set_setting(*db, std::string(shell::kWindowPlaceKey), text); !r)
                spdlog::warn("[Window] the window's place was not kept: {}", r.error().display());
        });
    });
}

void start_login_environment(WorkQueue& queue) {
    // The waits' bound also covers the queue's start and the kill past the limit.
    platform::expect_child_environment(platform::kLoginShellTimeout + std::chrono::seconds(2));
    // Even the password database is read on the queue: it may be a network service.
    queue.post([] {
        platform::LoginShellCapture capture;
        capture.shell = platform::login_shell_program();
        capture.timeout = platform::kLoginShellTimeout;
        std::error_code ec;
        if (auto home = platform::home_dir(); home && std::filesystem::is_directory(*home, ec)) capture.cwd = *home;
        platform::adopt_login_environment(capture);
    });
}

void stop_background_work() { WorkPool::shared().stop(kQuitGrace); }

namespace events {
struct MenuSettings {};
MORIV_EVENT(MenuSettings, "menu://settings")
struct MenuCheckUpdates {};
MORIV_EVENT(MenuCheckUpdates, "menu://check-updates")
}  // namespace events

void handle_menu_event(const AppHandle& app, const std::string& id) {
    spdlog::info("Menu event: {}", id);
    if (id == "settings") app.emit(events::MenuSettings{});
    else if (id == "check-updates") app.emit(events::MenuCheckUpdates{});
}

}  // namespace moriv
