#pragma once
// What the devtools bridge makes of one text message from the page agent: the event to emit and
// its payload, or nothing for a message it ignores.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/json.hpp"

namespace moriv::preview {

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
