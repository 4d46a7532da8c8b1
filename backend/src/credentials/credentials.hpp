#pragma once
// The page's credential-store entries: the hosted sign-in keeps its session here instead of in the
// settings table. Only names of the sign-in client ("supabase_…") are reachable from the page, so
// the page cannot read other programs' entries of this schema.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/arg.hpp"

namespace moriv {

inline constexpr std::string_view kCredentialPrefix = "supabase_";

// An error text when the name is not one the page may use, else nothing.
std::optional<std::string> credential_name_error(std::string_view name);

std::expected<std::optional<std::string>, std::string> credential_read(Arg<"name", std::string> name);
std::expected<void, std::string> credential_write(Arg<"name", std::string> name, Arg<"value", std::string> value);
std::expected<void, std::string> credential_delete(Arg<"name", std::string> name);

}  // namespace moriv
