#pragma once
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace moriv {

// The core's own commands.
void register_core_commands(CommandRegistry& registry);

// Every command of the program's areas (the shell adds its own plugin commands).
void register_all_commands(CommandRegistry& registry);

// The optional shell plugins the program enables.
const std::vector<std::string>& shell_plugins();

// Every command of the program, the shell's included, and every event it sends:
// {"commands": [...], "events": [...]}. The commands, sorted by name: [{"name", "runs":
// "main"|"command"|"blocking", "keys": [...], "optional": [...]}], where "optional" lists the keys
// that may be absent or null; each entry also has "args" (key -> type), "answer" (type) and
// "records" (the records those types use), as CommandRegistry::describe gives them. The events,
// sorted by name: [{"name", "payload" (type), "records"}] (see lib/event.hpp). Needs no display.
std::string command_list_json();

}  // namespace moriv
