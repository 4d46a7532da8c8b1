#include "git/commands.hpp"

#include "git/changes.hpp"
#include "git/info.hpp"
#include "ssh/state.hpp"

namespace moriv {

void register_git_commands(CommandRegistry& registry) {
    registry.add("get_git_info", Runs::Runtime, {"path", "connectionId"}, &get_git_info);
    registry.add("git_stage", Runs::Runtime, {"path", "files", "connectionId"}, &git_stage);
    registry.add("git_unstage", Runs::Runtime, {"path", "files", "connectionId"}, &git_unstage);
    registry.add("git_stage_all", Runs::Runtime, {"path", "connectionId"}, &git_stage_all);
    registry.add("git_unstage_all", Runs::Runtime, {"path", "connectionId"}, &git_unstage_all);
    registry.add("git_commit", Runs::Runtime, {"path", "message", "connectionId"}, &git_commit);
    registry.add("git_diff", Runs::Runtime, {"path", "file", "staged", "connectionId"}, &git_diff);
}

}  // namespace moriv
