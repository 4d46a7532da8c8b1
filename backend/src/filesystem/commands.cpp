#include "filesystem/commands.hpp"

#include "filesystem/read.hpp"
#include "filesystem/stats.hpp"
#include "filesystem/watcher.hpp"
#include "filesystem/write.hpp"
#include "ssh/state.hpp"

namespace moriv {

void register_filesystem_commands(CommandRegistry& registry) {
    registry.add("read_dir", Runs::Runtime, {"path", "connectionId"}, &read_dir);
    registry.add("read_file", Runs::Runtime, {"path", "connectionId"}, &read_file);
    registry.add("write_file", Runs::Runtime, {"path", "content", "connectionId"}, &write_file);
    registry.add("get_project_stats", Runs::Runtime, {"path", "connectionId"}, &get_project_stats);
    registry.add("start_watching", Runs::Runtime, {"path"}, &start_watching);
    registry.add("stop_watching", Runs::Command, {}, &stop_watching);
}

}  // namespace moriv
