/*
 * Ties the credential command names to their handlers; all share one run mode, since each handler
 * ends in a secret-store call.
 */
#include "credentials/commands.hpp"

#include "credentials/credentials.hpp"

namespace moriv {

void register_credential_commands(CommandRegistry& r) {
    constexpr Runs rt = Runs::Blocking;
    r.add("credential_read", rt, &credential_read);
    r.add("credential_write", rt, &credential_write);
    r.add("credential_delete", rt, &credential_delete);
}

}  // namespace moriv
