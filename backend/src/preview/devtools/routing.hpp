#pragma once
// What the devtools bridge makes of one text message from the page agent: the event to emit and
// its payload, or nothing for a message it ignores.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/event.hpp"
#include "lib/json.hpp"

namespace moriv::preview {

namespace events {
// A console message of the previewed page.
struct PreviewConsole {
    std::string level;
    std::vector<Json> args;
    double timestamp = 0;
    std::optional<std::string> stack;
};
MORIV_RECORD(PreviewConsole, (level, args, timestamp, stack), .absent = Absent::Omit)
MORIV_EVENT(PreviewConsole, "preview://console")

// A request of the previewed page.
struct PreviewNetwork {
    std::string method;
    std::string url;
    std::optional<std::int64_t> status;
    std::string status_text;
    std::string req_type;
    double start_time = 0;
    std::optional<double> duration;
    std::optional<std::int64_t> response_size;
    std::optional<std::string> error;
};
MORIV_RECORD(PreviewNetwork, (method, url, status, status_text, req_type, start_time, duration, response_size, error),
             .keys = Keys::Camel)
MORIV_EVENT(PreviewNetwork, "preview://network")

// The page's answers to the automation commands: the answer itself, or {"requestId", "data"} for
// a request that carried an id.
struct PreviewInspectResult {
    Json answer;
};
MORIV_EVENT(PreviewInspectResult, "preview://inspect-result", &PreviewInspectResult::answer)
struct PreviewSnapshotResult {
    Json answer;
};
MORIV_EVENT(PreviewSnapshotResult, "preview://snapshot-result", &PreviewSnapshotResult::answer)
// Also the view's own snapshot (a data URL, or null), when the page could not export one.
struct PreviewScreenshotResult {
    Json answer;
};
MORIV_EVENT(PreviewScreenshotResult, "preview://screenshot-result", &PreviewScreenshotResult::answer)
}  // namespace events

struct Routed {
    std::string event;
    Json payload;
    // A screenshot the page could not export (a tainted canvas): the view's own snapshot answers.
    bool needs_native_screenshot = false;
    Json request_id;     // null when the request carried none
    std::string answer;  // an answer's type ("inspect-result", ...); empty for the page's own events
};

std::optional<Routed> route_agent_message(std::string_view text);

Json console_event(Json msg);
Json network_event(Json msg);

}  // namespace moriv::preview
