/*
 * Collects a project's files into a flat list by walking its tree through the host, with a visitor
 * that both gathers files and decides which folders to enter.
 */
#include "filesystem/project_files.hpp"

#include "filesystem/stats.hpp"
#include "platform/utf8.hpp"

namespace moriv {

Result<std::vector<FileEntry>> find_project_files(const ProjectHost& host, const std::string& root, std::size_t limit) {
    std::vector<FileEntry> files;
    platform::TreeWalk how;
    how.max_depth = 10;
    how.skip_hidden = true;
    const auto& ignored = project_ignored_folders();
    auto walked = host.walk(root, how, [&](const platform::TreeEntry& e) {
        using platform::EntryType;
        // Returning true enters a folder. Once the limit is reached every entry gets false, so no
        // further folder is opened and the walk runs out after the entries still pending.
        if (files.size() >= limit || e.type == EntryType::Link) return false;
        if (e.type == EntryType::Dir) return !ignored.contains(platform::decode_utf8_lossy(e.name));
        files.push_back({platform::decode_utf8_lossy(e.name),
                         platform::decode_utf8_lossy(entry_path(e.folder, std::string(e.name))), false});
        return false;
    });
    if (!walked) return std::unexpected(walked.error());
    return files;
}

Result<std::vector<FileEntry>> list_project_files(PathArg path, ConnectionIdArg connection_id, SshManager& ssh) {
    return find_project_files(*project_host(*connection_id, ssh), *path);
}

}  // namespace moriv
