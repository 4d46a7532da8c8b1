/*
 * Declares the snippet record, the input for a new one, and the commands to list, create and use
 * them. Using a snippet also moves its updated_at, so that time is not only that of an edit.
 */
#pragma once
// Snippets: saved prompts and texts, most used first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/record.hpp"

namespace moriv {

// Members follow the column order of kSelect in the source file, which read_row relies on.
struct Snippet {
    std::string id;
    std::string title;
    std::string content;
    // Empty means the snippet is offered whichever assistant is asked for.
    std::optional<std::string> cli_name;
    std::optional<std::string> tags;
    std::int32_t usage_count = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};
MORIV_RECORD(Snippet, (id, title, content, cli_name, tags, usage_count, created_at, updated_at))

struct NewSnippet {
    std::string title;
    std::string content;
    std::optional<std::string> cli_name;
    std::optional<std::string> tags;
};
MORIV_RECORD(NewSnippet, (title, content, cli_name, tags), .positional = true)

Result<std::vector<Snippet>> db_list_snippets(DbState& db, Arg<"cliName", std::optional<std::string>> cli_name);
Result<Snippet> db_create_snippet(DbState& db, Arg<"snippet", NewSnippet> snippet);
Result<Snippet> db_use_snippet(DbState& db, Arg<"id", std::string> id);

}  // namespace moriv
