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
}

}  // namespace moriv
