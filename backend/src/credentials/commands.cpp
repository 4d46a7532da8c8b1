#include "credentials/commands.hpp"

#include "credentials/credentials.hpp"

namespace moriv {

namespace {
using Name = Arg<"name", std::string>;
}  // namespace

void register_credential_commands(CommandRegistry& r) {
    constexpr Runs rt = Runs::Runtime;
    r.add("credential_read", rt, [](Name name) { return credential_read(*std::move(name)); });
    r.add("credential_write", rt, [](Name name, Arg<"value", std::string> value) {
        return credential_write(*std::move(name), *std::move(value));
    });
    r.add("credential_delete", rt, [](Name name) { return credential_delete(*std::move(name)); });
}

}  // namespace moriv
