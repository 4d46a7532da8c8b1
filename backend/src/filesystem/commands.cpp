/*
 * Ties each filesystem command name to the function that answers it and to where it runs: the
 * blocking runtime for those that read, write, walk or start a watch, the command thread for
 * stopping one.
 */
#include "filesystem/commands.hpp"

#include "filesystem/project_files.hpp"
#include "filesystem/read.hpp"
#include "filesystem/stats.hpp"
#include "filesystem/watcher.hpp"
#include "filesystem/write.hpp"
#include "ssh/state.hpp"

namespace moriv {

void register_filesystem_commands(CommandRegistry& registry) {
    constexpr Runs rt = Runs::Blocking;
    registry.add("read_dir", rt, &read_dir);
    registry.add("read_file", rt, &read_file);
    registry.add("stat_file", rt, &stat_file);
    registry.add("write_file", rt, &write_file);
    registry.add("get_project_stats", rt, &get_project_stats);
    registry.add("list_project_files", rt, &list_project_files);
    registry.add("start_watching", rt, &start_watching);
    registry.add("stop_watching", Runs::Command, &stop_watching);
}

}  // namespace moriv
