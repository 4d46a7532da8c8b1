#include "db/commands.hpp"

#include "db/chat.hpp"
#include "db/history.hpp"
#include "db/launch_configs.hpp"
#include "db/projects.hpp"
#include "db/sessions.hpp"
#include "db/settings.hpp"
#include "db/snippets.hpp"

namespace moriv {

void register_db_commands(CommandRegistry& r) {
    constexpr Runs cmd = Runs::Command;

    r.add("db_list_projects", cmd, {}, &db_list_projects);
    r.add("db_create_project", cmd, {"name", "path"}, &db_create_project);
    r.add("db_touch_project", cmd, {"path"}, &db_touch_project);
    r.add("db_update_project", cmd, {"id", "patch"}, &db_update_project);
    r.add("db_get_or_create_project", cmd, {"name", "path"}, &db_get_or_create_project);

    r.add("db_get_setting", cmd, {"key"}, &db_get_setting);
    r.add("db_set_setting", cmd, {"key", "value"}, &db_set_setting);
    r.add("db_get_all_settings", cmd, {}, &db_get_all_settings);

    r.add("db_list_sessions", cmd, {"projectId"}, &db_list_sessions);
    r.add("db_save_session", cmd, {"session"}, &db_save_session);
    r.add("db_close_session", cmd, {"id"}, &db_close_session);
    r.add("db_close_all_sessions", cmd, {"projectId"}, &db_close_all_sessions);

    r.add("db_search_history", cmd, {"query", "projectId"}, &db_search_history);
    r.add("db_recent_history", cmd, {"projectId", "limit"}, &db_recent_history);
    r.add("db_add_history", cmd, {"entry"}, &db_add_history);

    r.add("db_list_snippets", cmd, {"cliName"}, &db_list_snippets);
    r.add("db_create_snippet", cmd, {"snippet"}, &db_create_snippet);
    r.add("db_use_snippet", cmd, {"id"}, &db_use_snippet);

    r.add("db_list_launch_configs", cmd, {"projectId"}, &db_list_launch_configs);
    r.add("db_create_launch_config", cmd, {"config"}, &db_create_launch_config);
    r.add("db_update_launch_config", cmd, {"id", "patch"}, &db_update_launch_config);
    r.add("db_delete_launch_config", cmd, {"id"}, &db_delete_launch_config);

    r.add("db_list_chat_messages", cmd, {"projectId", "limit"}, &db_list_chat_messages);
    r.add("db_save_chat_message", cmd, {"message"}, &db_save_chat_message);
    r.add("db_clear_chat", cmd, {"projectId"}, &db_clear_chat);
}

}  // namespace moriv
