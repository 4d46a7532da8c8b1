#pragma once
#include "lib/command.hpp"

namespace moriv {

// Declares every db_ command. Needs DbState managed in the registry's states.
void register_db_commands(CommandRegistry& registry);

}  // namespace moriv
