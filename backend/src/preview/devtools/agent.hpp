#pragma once
// The devtools agent injected into every page of the preview (agent.js, embedded at build time).
#include <cstdint>
#include <string>
#include <string_view>

namespace moriv::preview {

extern const std::string_view kDevtoolsAgentScript;

// The agent for one bridge: every port and token placeholder filled in.
std::string prepare_agent(std::uint16_t port, const std::string& token);

}  // namespace moriv::preview
