#include "git/commands.hpp"

#include "git/changes.hpp"
#include "git/info.hpp"
#include "ssh/state.hpp"

namespace moriv {

namespace {
using Path = Arg<"path", std::string>;
using Files = Arg<"files", std::vector<std::string>>;
using ConnectionId = Arg<"connectionId", std::optional<std::string>>;
}  // namespace

void register_git_commands(CommandRegistry& registry) {
    constexpr Runs rt = Runs::Runtime;
    registry.add("get_git_info", rt, [](Path path, ConnectionId conn, SshManager& ssh) {
        return get_git_info(*std::move(path), *std::move(conn), ssh);
    });
    registry.add("git_stage", rt, [](Path path, Files files, ConnectionId conn, SshManager& ssh) {
        return git_stage(*std::move(path), *std::move(files), *std::move(conn), ssh);
    });
    registry.add("git_unstage", rt, [](Path path, Files files, ConnectionId conn, SshManager& ssh) {
        return git_unstage(*std::move(path), *std::move(files), *std::move(conn), ssh);
    });
    registry.add("git_stage_all", rt, [](Path path, ConnectionId conn, SshManager& ssh) {
        return git_stage_all(*std::move(path), *std::move(conn), ssh);
    });
    registry.add("git_unstage_all", rt, [](Path path, ConnectionId conn, SshManager& ssh) {
        return git_unstage_all(*std::move(path), *std::move(conn), ssh);
    });
    registry.add("git_commit", rt,
                 [](Path path, Arg<"message", std::string> message, ConnectionId conn, SshManager& ssh) {
                     return git_commit(*std::move(path), *std::move(message), *std::move(conn), ssh);
                 });
    registry.add("git_diff", rt,
                 [](Path path, Arg<"file", std::string> file, Arg<"staged", bool> staged, ConnectionId conn,
                    SshManager& ssh) {
                     return git_diff(*std::move(path), *std::move(file), *staged, *std::move(conn), ssh);
                 });
}

}  // namespace moriv
