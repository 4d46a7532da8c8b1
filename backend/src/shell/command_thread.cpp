/*
 * Builds the single-thread queue that runs page commands one after another.
 */
#include "shell/command_thread.hpp"

namespace moriv::shell {

std::shared_ptr<WorkQueue> make_command_thread() {
    return std::make_shared<WorkQueue>("moriv-commands", 1, kCommandThreadWarm);
}

}  // namespace moriv::shell
