#include "filesystem/project_files.hpp"

#include <sys/stat.h>

#include "filesystem/stats.hpp"
#include "filesystem/text.hpp"
#include "platform/directory.hpp"

namespace moriv {

std::vector<FileEntry> list_local_project_files(const std::string& root, std::size_t limit) {
    std::vector<FileEntry> files;
    platform::TreeWalk how;
    how.max_depth = 10;
    how.skip_hidden = true;
    const auto& ignored = project_ignored_folders();
    platform::walk_tree(root, how, [&](const platform::TreeEntry& e) {
        using platform::EntryType;
        if (files.size() >= limit || e.type == EntryType::Link) return false;
        if (e.type == EntryType::Dir) return !ignored.contains(utf8_lossy(e.name));
        std::string name = utf8_lossy(e.name);
        std::string path = utf8_lossy(e.folder);
        if (!path.ends_with('/')) path += '/';
        path += name;
        files.push_back({std::move(name), std::move(path), false});
        return false;
    });
    return files;
}

Result<std::vector<FileEntry>> list_project_files(std::string path, std::optional<std::string> connection_id,
                                                  SshManager&) {
    if (connection_id) return std::vector<FileEntry>{};
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(AppError::not_found("Not a directory: " + path));
    return list_local_project_files(path);
}

}  // namespace moriv
