#include "preview/commands.hpp"

#include "preview/state.hpp"

namespace moriv {

void register_preview_commands(CommandRegistry& r) {
    // The server commands touch no window, so they keep off the main thread (a stop may wait).
    constexpr Runs cmd = Runs::Command;
    r.add("preview_start_server", cmd, &preview_start_server);
    r.add("preview_stop_server", cmd, &preview_stop_server);
    r.add("preview_list_servers", cmd, &preview_list_servers);
    r.add("preview_server_logs", cmd, &preview_server_logs);

    // The preview web view and the automation of its page: main thread.
    constexpr Runs main = Runs::Main;
    r.add("preview_navigate", main, &preview_navigate);
    r.add("preview_resize", main, &preview_resize);
    r.add("preview_reload", main, &preview_reload);
    r.add("preview_destroy", main, &preview_destroy);
    r.add("preview_execute_js", main, &preview_execute_js);
    r.add("preview_click", main, &preview_click);
    r.add("preview_fill", main, &preview_fill);
    r.add("preview_hover", main, &preview_hover);
    r.add("preview_inspect", main, &preview_inspect);
    r.add("preview_snapshot", main, &preview_snapshot);
    r.add("preview_screenshot", main, &preview_screenshot);
    r.add("preview_set_color_scheme", main, &preview_set_color_scheme);
}

}  // namespace moriv
