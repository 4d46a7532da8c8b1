#pragma once
// The desktop's credential store (the Secret Service). Calls block on D-Bus: never call them on the
// GTK main thread. They never prompt: a locked keyring is an error, not a dialog, so a caller can
// never hang on a password window nobody sees. Error texts name no stored value.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace moriv::platform {

// The stored text of the entry, or nothing when there is none.
std::expected<std::optional<std::string>, std::string> secret_lookup(std::string_view name);

// Creates the entry or replaces its text, in the default keyring.
std::expected<void, std::string> secret_store(std::string_view name, std::string_view value);

// Deletes the entry; deleting a missing entry succeeds.
std::expected<void, std::string> secret_clear(std::string_view name);

}  // namespace moriv::platform
