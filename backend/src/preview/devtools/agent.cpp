/*
 * Makes the agent script for one bridge by filling its port and token into a copy of the embedded
 * text.
 */
#include "preview/devtools/agent.hpp"

namespace moriv::preview {

namespace {
void replace_all(std::string& s, std::string_view from, const std::string& to) {
    // Searching resumes after the inserted text, so a replacement is never scanned again.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}
}  // namespace

std::string prepare_agent(std::uint16_t port, const std::string& token) {
    std::string s(kDevtoolsAgentScript);
    replace_all(s, "__MORIV_DEVTOOLS_PORT__", std::to_string(port));
    replace_all(s, "__MORIV_DEVTOOLS_TOKEN__", token);
    return s;
}

}  // namespace moriv::preview
