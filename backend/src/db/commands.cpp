#include "db/commands.hpp"

#include "db/chat.hpp"
#include "db/history.hpp"
#include "db/launch_configs.hpp"
#include "db/projects.hpp"
#include "db/sessions.hpp"
#include "db/settings.hpp"
#include "db/snippets.hpp"

namespace moriv {

namespace {
using Id = Arg<"id", std::string>;
using Name = Arg<"name", std::string>;
using Path = Arg<"path", std::string>;
using Key = Arg<"key", std::string>;
using ProjectId = Arg<"projectId", std::string>;
using OptProjectId = Arg<"projectId", std::optional<std::string>>;
}  // namespace

void register_db_commands(CommandRegistry& r) {
    constexpr Runs cmd = Runs::Command;

    r.add("db_list_projects", cmd, &db_list_projects);
    r.add("db_create_project", cmd, [](DbState& db, Name name, Path path) {
        return db_create_project(db, *std::move(name), *std::move(path));
    });
    r.add("db_touch_project", cmd, [](DbState& db, Path path) { return db_touch_project(db, *std::move(path)); });
    r.add("db_update_project", cmd, [](DbState& db, Id id, Arg<"patch", ProjectPatch> patch) {
        return db_update_project(db, *std::move(id), *std::move(patch));
    });
    r.add("db_get_or_create_project", cmd, [](DbState& db, Name name, Path path) {
        return db_get_or_create_project(db, *std::move(name), *std::move(path));
    });

    r.add("db_get_setting", cmd, [](DbState& db, Key key) { return db_get_setting(db, *std::move(key)); });
    r.add("db_set_setting", cmd, [](DbState& db, Key key, Arg<"value", std::string> value) {
        return db_set_setting(db, *std::move(key), *std::move(value));
    });
    r.add("db_get_all_settings", cmd, &db_get_all_settings);

    r.add("db_list_sessions", cmd,
          [](DbState& db, ProjectId project) { return db_list_sessions(db, *std::move(project)); });
    r.add("db_save_session", cmd, [](DbState& db, Arg<"session", NewSession> session) {
        return db_save_session(db, *std::move(session));
    });
    r.add("db_close_session", cmd, [](DbState& db, Id id) { return db_close_session(db, *std::move(id)); });
    r.add("db_close_all_sessions", cmd,
          [](DbState& db, ProjectId project) { return db_close_all_sessions(db, *std::move(project)); });

    r.add("db_search_history", cmd, [](DbState& db, Arg<"query", std::string> query, OptProjectId project) {
        return db_search_history(db, *std::move(query), *std::move(project));
    });
    r.add("db_recent_history", cmd,
          [](DbState& db, OptProjectId project, Arg<"limit", std::optional<std::uint32_t>> limit) {
              return db_recent_history(db, *std::move(project), *limit);
          });
    r.add("db_add_history", cmd, [](DbState& db, Arg<"entry", NewHistoryEntry> entry) {
        return db_add_history(db, *std::move(entry));
    });

    r.add("db_list_snippets", cmd, [](DbState& db, Arg<"cliName", std::optional<std::string>> cli) {
        return db_list_snippets(db, *std::move(cli));
    });
    r.add("db_create_snippet", cmd, [](DbState& db, Arg<"snippet", NewSnippet> snippet) {
        return db_create_snippet(db, *std::move(snippet));
    });
    r.add("db_use_snippet", cmd, [](DbState& db, Id id) { return db_use_snippet(db, *std::move(id)); });

    r.add("db_list_launch_configs", cmd,
          [](OptProjectId project, DbState& db) { return db_list_launch_configs(*std::move(project), db); });
    r.add("db_create_launch_config", cmd, [](Arg<"config", NewLaunchConfig> config, DbState& db) {
        return db_create_launch_config(*std::move(config), db);
    });
    r.add("db_update_launch_config", cmd, [](Id id, Arg<"patch", UpdateLaunchConfig> patch, DbState& db) {
        return db_update_launch_config(*std::move(id), *std::move(patch), db);
    });
    r.add("db_delete_launch_config", cmd,
          [](Id id, DbState& db) { return db_delete_launch_config(*std::move(id), db); });

    r.add("db_list_chat_messages", cmd,
          [](DbState& db, ProjectId project, Arg<"limit", std::optional<std::int64_t>> limit) {
              return db_list_chat_messages(db, *std::move(project), *limit);
          });
    r.add("db_save_chat_message", cmd, [](DbState& db, Arg<"message", NewChatMessage> message) {
        return db_save_chat_message(db, *std::move(message));
    });
    r.add("db_clear_chat", cmd,
          [](DbState& db, ProjectId project) { return db_clear_chat(db, *std::move(project)); });
}

}  // namespace moriv
