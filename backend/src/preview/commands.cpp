#include "preview/commands.hpp"

#include "preview/state.hpp"

namespace moriv {

namespace {
using Id = Arg<"id", std::string>;
}  // namespace

void register_preview_commands(CommandRegistry& r) {
    // The server commands touch no window, so they keep off the main thread (a stop may wait).
    constexpr Runs cmd = Runs::Command;
    r.add("preview_start_server", cmd, [](AppHandle app, ServerManager& m, Arg<"config", ServerConfig> config) {
        return preview_start_server(app, m, *std::move(config));
    });
    r.add("preview_stop_server", cmd, [](ServerManager& m, Id id) { return preview_stop_server(m, *id); });
    r.add("preview_list_servers", cmd, [](ServerManager& m) { return preview_list_servers(m); });
    r.add("preview_server_logs", cmd,
          [](ServerManager& m, Id id, Arg<"level", std::optional<std::string>> level,
             Arg<"search", std::optional<std::string>> search) { return preview_server_logs(m, *id, *level, *search); });

    // The preview web view and the automation of its page: main thread.
    constexpr Runs main = Runs::Main;
    using Bounds = Arg<"bounds", PreviewBounds>;
    using Selector = Arg<"selector", std::string>;
    using RequestId = Arg<"requestId", std::optional<std::string>>;
    r.add("preview_navigate", main,
          [](AppHandle app, PreviewState& s, shell::ChildViews& views, Arg<"url", std::string> url, Bounds bounds) {
              return preview_navigate(app, s, views, *url, *bounds);
          });
    r.add("preview_resize", main, [](PreviewState& s, Bounds bounds) { return preview_resize(s, *bounds); });
    r.add("preview_reload", main, [](PreviewState& s) { return preview_reload(s); });
    r.add("preview_destroy", main, [](PreviewState& s) { return preview_destroy(s); });
    r.add("preview_execute_js", main,
          [](PreviewState& s, Arg<"expression", std::string> e) { return preview_execute_js(s, *e); });
    r.add("preview_click", main, [](PreviewState& s, Selector sel) { return preview_click(s, *sel); });
    r.add("preview_fill", main, [](PreviewState& s, Selector sel, Arg<"value", std::string> value) {
        return preview_fill(s, *sel, *value);
    });
    r.add("preview_hover", main, [](PreviewState& s, Selector sel) { return preview_hover(s, *sel); });
    r.add("preview_inspect", main,
          [](PreviewState& s, Selector sel, RequestId id) { return preview_inspect(s, *sel, *id); });
    r.add("preview_snapshot", main, [](PreviewState& s, RequestId id) { return preview_snapshot(s, *id); });
    r.add("preview_screenshot", main, [](PreviewState& s, RequestId id) { return preview_screenshot(s, *id); });
    r.add("preview_set_color_scheme", main,
          [](PreviewState& s, Arg<"scheme", std::string> scheme) { return preview_set_color_scheme(s, *scheme); });
}

}  // namespace moriv
