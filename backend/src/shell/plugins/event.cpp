// plugin:event — the page's bridge keeps its listeners itself; emitting reaches every app page.
#include <atomic>
#include <cstdint>

#include "shell/gtk_app.hpp"
#include "shell/plugins/plugins.hpp"

namespace moriv::shell {

namespace {

std::uint32_t listen(GtkApp& shell, const Caller& caller, AppHandle app,
                     Arg<"event", std::optional<std::string>> event) {
    shell.page_listens(caller, event->value_or(""), +1);
    deep_link_page_listens(app, event->value_or(""));
    static std::atomic<std::uint32_t> next_listener{1};
    return next_listener++;
}

void unlisten(GtkApp& shell, const Caller& caller, Arg<"event", std::optional<std::string>> event) {
    shell.page_listens(caller, event->value_or(""), -1);
}

// An absent event name is the empty name; an absent payload is null.
void emit(AppHandle app, Arg<"event", std::optional<std::string>> event, Arg<"payload", std::optional<Json>> payload) {
    app.emit_untyped(event->value_or(""), payload->value_or(nullptr));
}

}  // namespace

void register_event_commands(CommandRegistry& r) {
    r.add("plugin:event|listen", Runs::Main, &listen);
    r.add("plugin:event|unlisten", Runs::Main, &unlisten);
    r.add("plugin:event|emit", Runs::Main, &emit);
    // Every page of the application is the target.
    r.add("plugin:event|emit_to", Runs::Main, &emit);
}

}  // namespace moriv::shell
