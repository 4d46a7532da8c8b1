#pragma once
#include "lib/command.hpp"

namespace moriv {
// The development-server and preview commands.
void register_preview_commands(CommandRegistry& r);
}  // namespace moriv
