/*
 * Fills the command registry with the database commands, group by group, from projects to chat
 * messages. Every one goes in with the same run mode, and the handler is passed as a plain
 * function pointer, so its parameter list is what tells the registry which state and named
 * arguments to supply.
 */
#include "db/commands.hpp"

#include "db/chat.hpp"
#include "db/history.hpp"
#include "db/launch_configs.hpp"
#include "db/projects.hpp"
#include "db/sessions.hpp"
#include "db/settings.hpp"
#include "db/snippets.hpp"

namespace moriv {

// The text is the name callers use, so it has to stay the same when a handler is renamed.
void register_db_commands(CommandRegistry& r) {
    constexpr Runs cmd = Runs::Command;

    r.add("db_list_projects", cmd, &db_list_projects);
    r.add("db_create_project", cmd, &db_create_project);
    r.add("db_touch_project", cmd, &db_touch_project);
    r.add("db_update_project", cmd, &db_update_project);
    r.add("db_get_or_create_project", cmd, &db_get_or_create_project);

    r.add("db_get_setting", cmd, &db_get_setting);
    r.add("db_set_setting", cmd, &db_set_setting);
    r.add("db_get_all_settings", cmd, &db_get_all_settings);

    r.add("db_list_sessions", cmd, &db_list_sessions);
    r.add("db_save_session", cmd, &db_save_session);
    r.add("db_close_session", cmd, &db_close_session);
    r.add("db_close_all_sessions", cmd, &db_close_all_sessions);

    r.add("db_search_history", cmd, &db_search_history);
    r.add("db_recent_history", cmd, &db_recent_history);
    r.add("db_add_history", cmd, &db_add_history);

    r.add("db_list_snippets", cmd, &db_list_snippets);
    r.add("db_create_snippet", cmd, &db_create_snippet);
    r.add("db_use_snippet", cmd, &db_use_snippet);

    // These handlers take DbState last, where the history and chat ones take it first; the same
    // add call serves both orders.
    r.add("db_list_launch_configs", cmd, &db_list_launch_configs);
    r.add("db_create_launch_config", cmd, &db_create_launch_config);
    r.add("db_update_launch_config", cmd, &db_update_launch_config);
    r.add("db_delete_launch_config", cmd, &db_delete_launch_config);

    // These store and read messages; running an assistant is the separate work of chat_send and
    // chat_stop.
    r.add("db_list_chat_messages", cmd, &db_list_chat_messages);
    r.add("db_save_chat_message", cmd, &db_save_chat_message);
    r.add("db_clear_chat", cmd, &db_clear_chat);
}

}  // namespace moriv
