#pragma once
// plugin:updater and plugin:process: the page's update flow. The network and disk work runs on
// the updater's own thread, so neither the window nor the command thread waits on a download.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "lib/guarded.hpp"
#include "lib/work_queue.hpp"
#include "updater/updater.hpp"

namespace moriv {

namespace events {
// Progress of one download: "event" is "Started" (data {"contentLength"}), "Progress" (data
// {"chunkLength"}) or "Finished" (data {}).
struct UpdaterDownloadProgress {
    std::uint32_t rid;
    std::string event;
    Json data;
};
MORIV_RECORD(UpdaterDownloadProgress, (rid, event, data))
MORIV_EVENT(UpdaterDownloadProgress, "updater://download-progress")
}  // namespace events

class UpdaterState {
public:
    // `args` is the command line the program was started with, for the relaunch.
    UpdaterState(updater::Config config, std::vector<std::string> args, std::filesystem::path program);
    ~UpdaterState();

    const updater::Config config;
    const std::vector<std::string> args;
    const std::filesystem::path program;

    struct Pending {
        updater::Update update;
        std::optional<std::string> downloaded;  // verified bytes
    };
    Guarded<std::map<std::uint32_t, std::shared_ptr<Pending>>> updates;
    std::uint32_t next_rid = 1;  // under the `updates` lock
    // Two workers: a check may run while a download is under way.
    WorkQueue worker;
};

void register_updater_commands(CommandRegistry& registry);
void register_process_commands(CommandRegistry& registry);

}  // namespace moriv
