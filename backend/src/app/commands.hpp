#pragma once
#include "lib/command.hpp"

namespace moriv {

// The core's own commands.
void register_core_commands(CommandRegistry& registry);

// Every command of the program.
void register_all_commands(CommandRegistry& registry);

}  // namespace moriv
