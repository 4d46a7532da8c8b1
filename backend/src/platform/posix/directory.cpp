/*
 * Reads folders in two ways: list_dir returns the entries of one folder or the error that kept it
 * from opening, while walk_tree goes depth-first through a tree and lets a callback decide which
 * folders to enter. Symbolic links met inside a folder are reported but never followed.
 */
#include "platform/directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace moriv::platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

EntryType type_of(mode_t mode) {
    if (S_ISLNK(mode)) return EntryType::Link;
    if (S_ISDIR(mode)) return EntryType::Dir;
    if (S_ISREG(mode)) return EntryType::File;
    return EntryType::Other;
}

// Entries directly in the root have depth 0, so a max_depth of 0 visits those and nothing below. A
// folder that cannot be opened is passed over silently and the walk goes on with its siblings.
// Each level of recursion keeps one folder handle open.
void walk_folder(const std::string& dir, int depth, const TreeWalk& how,
                 const std::function<bool(const TreeEntry&)>& visit) {
    if (depth > how.max_depth) return;
    DirHandle d(::opendir(dir.c_str()));
    if (!d) return;
    while (dirent* e = ::readdir(d.get())) {
        std::string_view raw(e->d_name);
        if (raw == "." || raw == "..") continue;
        if (how.skip_hidden && raw.front() == '.') continue;
        // Linux listings give the type but no size, so one lstat per entry.
        struct stat st{};
        // Without following links, a link to a folder has the type Link and is not entered, so
        // links cannot lead the walk in circles. An entry that vanished since it was listed is
        // skipped.
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        TreeEntry entry{raw, dir, depth, type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
        bool enter = visit(entry);
        if (entry.type == EntryType::Dir && enter) walk_folder(dir + "/" + std::string(raw), depth + 1, how, visit);
    }
}

}  // namespace

std::expected<std::vector<DirEntry>, int> list_dir(const std::string& path) {
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) return std::unexpected(errno);
    std::vector<DirEntry> out;
    while (true) {
        errno = 0;
        dirent* d = ::readdir(dir.get());
        if (!d) break;
        std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        bool is_dir = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            // Some file systems leave the type out of the listing; a link still never counts.
            struct stat est{};
            is_dir = ::fstatat(::dirfd(dir.get()), d->d_name, &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(est.st_mode);
        }
        out.push_back({std::string(name), is_dir});
    }
    return out;
}

void walk_tree(const std::string& root, const TreeWalk& how, const std::function<bool(const TreeEntry&)>& visit) {
    walk_folder(root, 0, how, visit);
}

}  // namespace moriv::platform
