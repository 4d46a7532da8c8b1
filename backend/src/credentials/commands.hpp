#pragma once
#include "lib/command.hpp"

namespace moriv {

// credential_read, credential_write, credential_delete: on the blocking queue, as the Secret
// Service answers over D-Bus and may be slow to start.
void register_credential_commands(CommandRegistry& registry);

}  // namespace moriv
