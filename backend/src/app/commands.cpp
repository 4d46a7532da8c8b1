/*
 * Gathers the commands of every module into one registry and can print them, with the events, as
 * JSON. The listing goes through register_all_commands, so a command added there shows up in it
 * without further work.
 */
#include "app/commands.hpp"

#include "academy/state.hpp"
#include "app/logging.hpp"
#include "chat/commands.hpp"
#include "credentials/commands.hpp"
#include "db/commands.hpp"
#include "filesystem/commands.hpp"
#include "git/commands.hpp"
#include "lib/event.hpp"
#include "platform/locale.hpp"
#include "preview/clipboard.hpp"
#include "preview/commands.hpp"
#include "shell/application.hpp"
#include "shell/byte_stream_socket.hpp"
#include "ssh/commands.hpp"
#include "terminal/commands.hpp"

namespace moriv {

namespace {
std::string get_os_locale() { return platform::preferred_ui_language(); }
// The end of the log file, for the learner to attach to a bug report.
std::string read_log_tail() { return logging::log_tail(); }
}  // namespace

void register_core_commands(CommandRegistry& r) {
    r.add("get_os_locale", Runs::Command, &get_os_locale);
    r.add("read_log_tail", Runs::Blocking, &read_log_tail);
    // Where the pages read byte streams in large messages; empty without the server.
    r.add("byte_stream_socket", Runs::Command, &shell::byte_stream_socket);
}

// A new module's register function has to be called here, or its commands are missing from both
// the registry and the listing.
void register_all_commands(CommandRegistry& r) {
    register_core_commands(r);
    register_db_commands(r);
    register_terminal_commands(r);
    register_chat_commands(r);
    register_filesystem_commands(r);
    register_git_commands(r);
    register_ssh_commands(r);
    register_preview_commands(r);
    register_preview_clipboard_command(r);
    register_credential_commands(r);
    register_academy_commands(r);
}

const std::vector<std::string>& shell_plugins() {
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid.
    static const std::vector<std::string> plugins = {"shell", "dialog", "updater", "process"};
    return plugins;
}

std::string command_list_json() {
    // This builder serves only to describe the commands; it is dropped on return, and no
    // application is started from it here.
    shell::Builder builder;
    for (const auto& p : shell_plugins()) builder.plugin(p);
    builder.invoke_handler(&register_all_commands);
    // The two pairs become one object with the keys "commands" and "events".
    Json list{{"commands", builder.describe_commands()}, {"events", describe_events()}};
    return list.dump(2);
}

}  // namespace moriv
