/*
 * Keeps the messages of each project's conversation in the chat_messages table. Each function
 * takes the database lock before its SQL and holds it until it returns, so a list, a save and a
 * clear never interleave; a failed lock is returned as the error.
 */
#include "db/chat.hpp"

#include "db/ids.hpp"
#include "db/record.hpp"

namespace moriv {

// The inner query picks the newest rows and the outer one turns them round: with limit 2 and
// messages at 10, 11 and 12, it picks 12 and 11, then returns 11 and 12.
Result<std::vector<ChatMessage>> db_list_chat_messages(DbState& db, Arg<"projectId", std::string> project_id,
                                                       Arg<"limit", std::optional<std::int64_t>> limit) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // The latest part of a long conversation, shown in reading order. Messages of one second keep
    // their insertion order (rowid), so a prompt stays ahead of its answer.
    return (*c)->query_rows(
        "SELECT id, project_id, role, content, provider, created_at FROM ("
        "SELECT rowid AS seq, id, project_id, role, content, provider, created_at "
        "FROM chat_messages "
        "WHERE project_id = ?1 "
        "ORDER BY created_at DESC, rowid DESC "
        "LIMIT ?2) "
        "ORDER BY created_at ASC, seq ASC",
        db::read_row<ChatMessage>, *project_id, limit->value_or(200));
}

// The id comes from the caller, but the time is taken here, under the lock.
Result<ChatMessage> db_save_chat_message(DbState& db, Arg<"message", NewChatMessage> message) {
    NewChatMessage& m = *message;
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    std::int64_t now = db::now_seconds();
    auto r = (*c)->execute(
        "INSERT INTO chat_messages (id, project_id, role, content, provider, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        m.id, m.project_id, m.role, m.content, m.provider, now);
    if (!r) return std::unexpected(r.error());
    // The strings are moved out after the insert, which still needed them.
    return ChatMessage{std::move(m.id),      std::move(m.project_id), std::move(m.role),
                       std::move(m.content), std::move(m.provider),   now};
}

// A project without messages gives 0, not an error.
Result<std::int64_t> db_clear_chat(DbState& db, Arg<"projectId", std::string> project_id) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return (*c)->execute("DELETE FROM chat_messages WHERE project_id = ?1", *project_id);
}

}  // namespace moriv
