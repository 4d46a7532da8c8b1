#pragma once
#include "lib/command.hpp"

namespace moriv {

// The ssh_ commands: connecting and the live registry on the blocking queue, the saved connections and
// forward rules on the command thread.
void register_ssh_commands(CommandRegistry& registry);

}  // namespace moriv
