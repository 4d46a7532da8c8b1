#pragma once
// The chat-message cache: a conversation per project, kept so a chat panel can show it again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/arg.hpp"
#include "lib/record.hpp"

namespace moriv {

struct ChatMessage {
    std::string id;
    std::string project_id;
    std::string role;
    std::string content;
    std::string provider;
    std::int64_t created_at = 0;
};
MORIV_RECORD(ChatMessage, (id, project_id, role, content, provider, created_at))

struct NewChatMessage {
    std::string id;
    std::string project_id;
    std::string role;
    std::string content;
    std::string provider;
};
MORIV_RECORD(NewChatMessage, (id, project_id, role, content, provider), .positional = true)

// The newest `limit` messages (200 when absent; negative = all), oldest first.
Result<std::vector<ChatMessage>> db_list_chat_messages(DbState& db, Arg<"projectId", std::string> project_id,
                                                       Arg<"limit", std::optional<std::int64_t>> limit);
Result<ChatMessage> db_save_chat_message(DbState& db, Arg<"message", NewChatMessage> message);
// The number of messages deleted.
Result<std::int64_t> db_clear_chat(DbState& db, Arg<"projectId", std::string> project_id);

}  // namespace moriv
