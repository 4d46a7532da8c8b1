/*
 * Saves a whole file and turns the platform's failures into messages for the user. write_file
 * picks the host by connection id and hands it the watched folder along with the path and content.
 * write_local_file decides by names alone whether the path belongs to the project, and the
 * platform's save then deals with links met on disk.
 */
#include "filesystem/write.hpp"

#include <algorithm>
#include <filesystem>

#include "filesystem/watcher.hpp"
#include "platform/file_write.hpp"

namespace moriv {

namespace {

// Whether `path` is named inside `folder`, going by the names alone.
bool named_inside(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec).lexically_normal();
    if (ec) return false;
    fs::path f = fs::absolute(folder, ec).lexically_normal();
    if (ec || f.empty()) return false;
    // A trailing slash leaves an empty last component that would match nothing in "/a/b/c", so
    // "/a/b/" becomes "/a/b". The root has no relative part and stays as it is.
    if (!f.has_filename() && f.has_relative_path()) f = f.parent_path();
    auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    // The folder must run out first with some of the path left over: "/a/b" holds "/a/b/c", but
    // neither "/a/bc" nor "/a/b" itself.
    return fi == f.end() && pi != p.end();
}

}  // namespace

Result<void> write_local_file(const std::string& path, const std::string& content,
                              const std::optional<std::string>& project) {
    // A null folder asks for an unconfined save, as for a file named outside the project.
    const bool confined = project && !project->empty() && named_inside(path, *project);
    auto saved = platform::save_file(path, content, confined ? &*project : nullptr);
    if (saved) return {};
    const auto& e = saved.error();
    switch (e.kind) {
        case platform::SaveError::Kind::ParentMissing:
            return std::unexpected(AppError::not_found("Parent directory does not exist: " + e.detail));
        case platform::SaveError::Kind::NotAFile: return std::unexpected(AppError::not_found("Not a file: " + path));
        case platform::SaveError::Kind::OutsideFolder:
            return std::unexpected(AppError::other("Not saved: " + path + " is linked to " + e.detail +
                                                   ", which is outside the project folder"));
        case platform::SaveError::Kind::SharedFile:
            return std::unexpected(AppError::other("Not saved: " + path +
                                                   " has other hard links, which may lie outside the project "
                                                   "folder, and cannot be saved as a file of its own here"));
        case platform::SaveError::Kind::System: break;
    }
    return std::unexpected(AppError::io_errno(e.code.value()));
}

Result<void> write_file(PathArg path, Arg<"content", std::string> content, ConnectionIdArg connection_id,
                        SshManager& ssh, WatcherState& watcher) {
    return project_host(*connection_id, ssh)->write(*path, *content, watcher.folder());
}

}  // namespace moriv
