#pragma once
#include "lib/command.hpp"

namespace moriv {

// get_git_info and the git_ change commands, all on the blocking queue.
void register_git_commands(CommandRegistry& registry);

}  // namespace moriv
