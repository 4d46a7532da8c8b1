#pragma once
// The desktop application shell: windows with web views, the application's own URI scheme,
// page-to-host calls with replies, host-to-page events and the shell's plugins. Only this
// folder talks to GTK and WebKit.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "lib/state_registry.hpp"
#include "shell/context.hpp"

namespace moriv::shell {

class Application;

// Opens the display (GTK's own start-up, a few hundred milliseconds) ahead of the application, so
// other start-up work can run beside it; false when there is no display. Builder::run opens it
// again, which then costs nothing.
bool open_display();

struct RunOptions {
    bool automation = false;  // driven by WebKitWebDriver (end-to-end tests)
};

class Builder {
public:
    Builder();

    template <class T>
    Builder& manage(std::shared_ptr<T> state) {
        states_->manage(std::move(state));
        return *this;
    }
    Builder& plugin(std::string name);
    Builder& setup(std::function<void(Application&)> hook);
    Builder& invoke_handler(std::function<void(CommandRegistry&)> register_commands);
    // Runs on the main thread each time a new document of the main window's page commits after
    // the first (a reload, an error page).
    Builder& on_page_reload(std::function<void()> hook);

    // Every command the application would have, the shell's own included; needs no display.
    std::vector<CommandInfo> command_list() const;
    // The command list with argument, answer and record types (CommandRegistry::describe).
    Json describe_commands() const;

    // Creates the application from the context and runs the event loop until the last window closes.
    // Returns an error text when the application cannot be built.
    std::expected<void, std::string> run(Context context, RunOptions options);

private:
    std::shared_ptr<StateRegistry> states_;
    std::vector<std::string> plugins_;
    std::function<void(Application&)> setup_;
    std::function<void(CommandRegistry&)> register_commands_;
    std::function<void()> on_page_reload_;
};

// What the setup hook and plugins may reach.
class Application {
public:
    virtual ~Application() = default;
    virtual AppHandle handle() const = 0;
    virtual const Context& context() const = 0;
};

// The main window at its `kept` place (a text of window_place.hpp, clamped to the screens
// present), then each settled change of its size, position or maximised state handed to `save`
// on the main thread, the last one at quit. Call from the setup hook, before the page runs.
void keep_window_place(Application& app, std::optional<std::string> kept, std::function<void(std::string)> save);

}  // namespace moriv::shell
