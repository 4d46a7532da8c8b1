/*
 * Registers the program's commands: the core one first, then those of each subsystem whose header
 * is found when compiling. An absent header is no error; its commands are just not in the
 * registry.
 */
#include "lib/startup/commands.hpp"

#include "platform/locale.hpp"

#if __has_include("db/commands.hpp")
#include "db/commands.hpp"
// Carries the outcome of the header test down to register_all_commands, so the call is compiled
// only where its declaration was included.
#define MORIV_HAS_DB 1
#endif
#if __has_include("terminal/commands.hpp")
#include "terminal/commands.hpp"
#define MORIV_HAS_TERMINAL 1
#endif
#if __has_include("filesystem/commands.hpp")
#include "filesystem/commands.hpp"
#define MORIV_HAS_FILESYSTEM 1
#endif
#if __has_include("git/commands.hpp")
#include "git/commands.hpp"
#define MORIV_HAS_GIT 1
#endif

namespace moriv {

namespace {
std::string get_os_locale() { return platform::preferred_ui_language(); }
}  // namespace

void register_core_commands(CommandRegistry& r) { r.add("get_os_locale", Runs::Command, {}, &get_os_locale); }

void register_all_commands(CommandRegistry& r) {
    register_core_commands(r);
#ifdef MORIV_HAS_DB
    register_db_commands(r);
#endif
#ifdef MORIV_HAS_TERMINAL
    register_terminal_commands(r);
#endif
#ifdef MORIV_HAS_FILESYSTEM
    register_filesystem_commands(r);
#endif
#ifdef MORIV_HAS_GIT
    register_git_commands(r);
#endif
}

}  // namespace moriv
