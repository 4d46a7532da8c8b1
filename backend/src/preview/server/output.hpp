#pragma once
// Capture of a server's output: lines without their escape sequences, a level each, the first
// local port seen, and the events that tell the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "platform/process.hpp"
#include "preview/server/manager.hpp"

namespace moriv::preview {

namespace events {
// The server's first local address.
struct PreviewServerReady {
    std::string id;
    std::uint16_t port;
    std::string url;
};
MORIV_RECORD(PreviewServerReady, (id, port, url))
MORIV_EVENT(PreviewServerReady, "preview://server-ready")

struct PreviewServerLog {
    std::string id;
    LogEntry entry;
};
MORIV_RECORD(PreviewServerLog, (id, entry))
MORIV_EVENT(PreviewServerLog, "preview://server-log")

struct PreviewServerExit {
    std::string id;
};
MORIV_RECORD(PreviewServerExit, (id))
MORIV_EVENT(PreviewServerExit, "preview://server-exit")
}  // namespace events

const char* classify_log_level(std::string_view message);
// The first port of 1024 or more named by an address of this machine in the line: localhost,
// 127.x.x.x, [::1], the any-addresses 0.0.0.0 and [::], or this machine's host name.
std::optional<std::uint16_t> detect_port(std::string_view line);
// Full Unicode lower-casing of valid UTF-8.
std::string lower_text(std::string_view text);

// What the server's process thread does with its output: each stream cut into lines for the logs
// and events; at the end of a stream, the exit event unless the server was stopped.
platform::ChildProcess::Handlers server_output_handlers(AppHandle app, SharedServerTable table, std::string id);

}  // namespace moriv::preview
