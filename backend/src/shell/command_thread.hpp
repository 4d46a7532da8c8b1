#pragma once
// The serial command thread of the page calls.
#include <chrono>
#include <memory>

#include "lib/work_queue.hpp"

namespace moriv::shell {

// How long the command thread stays awake after its last command: a page's calls that follow
// one another (a round trip through the web process apart) find it awake.
inline constexpr std::chrono::microseconds kCommandThreadWarm{1000};

std::shared_ptr<WorkQueue> make_command_thread();

}  // namespace moriv::shell
