#pragma once
// Snippets: saved prompts and texts, most used first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/decode.hpp"
#include "lib/json.hpp"

namespace moriv {

struct Snippet {
    std::string id;
    std::string title;
    std::string content;
    std::optional<std::string> cli_name;
    std::optional<std::string> tags;
    std::int32_t usage_count = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};
void to_json(Json& j, const Snippet& s);

struct NewSnippet {
    std::string title;
    std::string content;
    std::optional<std::string> cli_name;
    std::optional<std::string> tags;
};

template <>
struct Decode<NewSnippet> {
    static std::expected<NewSnippet, std::string> from(const Json& v);
};

Result<std::vector<Snippet>> db_list_snippets(DbState& db, Arg<"cliName", std::optional<std::string>> cli_name);
Result<Snippet> db_create_snippet(DbState& db, Arg<"snippet", NewSnippet> snippet);
Result<Snippet> db_use_snippet(DbState& db, Arg<"id", std::string> id);

}  // namespace moriv
