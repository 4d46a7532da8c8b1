#include "app/setup.hpp"

#include <spdlog/spdlog.h>

#include "lib/work_queue.hpp"
#include "shell/application.hpp"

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

void stop_background_work() { WorkPool::shared().stop(kQuitGrace); }

void handle_menu_event(const AppHandle& app, const std::string& id) {
    spdlog::info("Menu event: {}", id);
    if (id == "settings") app.emit("menu://settings", nullptr);
    else if (id == "check-updates") app.emit("menu://check-updates", nullptr);
}

}  // namespace moriv
