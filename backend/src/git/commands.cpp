/*
 * Ties each git command name to the function that answers it; they run as blocking work because
 * each may wait for a git process or a remote host.
 */
#include "git/commands.hpp"

#include "git/changes.hpp"
#include "git/info.hpp"
#include "ssh/state.hpp"

namespace moriv {

void register_git_commands(CommandRegistry& registry) {
    constexpr Runs rt = Runs::Blocking;
    registry.add("get_git_info", rt, &get_git_info);
    registry.add("git_stage", rt, &git_stage);
    registry.add("git_unstage", rt, &git_unstage);
    registry.add("git_stage_all", rt, &git_stage_all);
    registry.add("git_unstage_all", rt, &git_unstage_all);
    registry.add("git_commit", rt, &git_commit);
    registry.add("git_diff", rt, &git_diff);
}

}  // namespace moriv
