#pragma once
#include <string>

namespace moriv::shell {

// The page side of the host bridge, injected at document start into the application's own pages.
std::string ipc_script(const std::string& message_key, const std::string& window_label);

}  // namespace moriv::shell
