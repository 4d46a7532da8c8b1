#pragma once
#include "lib/command.hpp"

namespace moriv {

// read_dir, read_file, write_file, get_project_stats, list_project_files, start_watching (runtime), stop_watching
// (command thread).
void register_filesystem_commands(CommandRegistry& registry);

}  // namespace moriv
