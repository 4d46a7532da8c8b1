#include "filesystem/commands.hpp"

#include "filesystem/project_files.hpp"
#include "filesystem/read.hpp"
#include "filesystem/stats.hpp"
#include "filesystem/watcher.hpp"
#include "filesystem/write.hpp"
#include "ssh/state.hpp"

namespace moriv {

namespace {
using Path = Arg<"path", std::string>;
using ConnectionId = Arg<"connectionId", std::optional<std::string>>;
}  // namespace

void register_filesystem_commands(CommandRegistry& registry) {
    constexpr Runs rt = Runs::Runtime;
    registry.add("read_dir", rt, [](Path path, ConnectionId conn, SshManager& ssh) {
        return read_dir(*std::move(path), *std::move(conn), ssh);
    });
    registry.add("read_file", rt, [](Path path, ConnectionId conn, SshManager& ssh) {
        return read_file(*std::move(path), *std::move(conn), ssh);
    });
    // Saves stay inside the open project, the folder being watched (none where no watcher is kept).
    registry.add("write_file", rt,
                 [&registry](Path path, Arg<"content", std::string> content, ConnectionId conn, SshManager& ssh) {
                     auto watcher = registry.states().shared<WatcherState>();
                     return write_file(*std::move(path), *std::move(content), *std::move(conn), ssh,
                                       watcher ? watcher->folder() : std::nullopt);
                 });
    registry.add("get_project_stats", rt, [](Path path, ConnectionId conn, SshManager& ssh) {
        return get_project_stats(*std::move(path), *std::move(conn), ssh);
    });
    registry.add("list_project_files", rt, [](Path path, ConnectionId conn, SshManager& ssh) {
        return list_project_files(*std::move(path), *std::move(conn), ssh);
    });
    registry.add("start_watching", rt, [](AppHandle app, Path path, WatcherState& watcher) {
        return start_watching(std::move(app), *std::move(path), watcher);
    });
    registry.add("stop_watching", Runs::Command, &stop_watching);
}

}  // namespace moriv
