#pragma once
// Folder listings and tree walks. Names are the bytes the file system holds; nothing is
// followed through a link.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::platform {

struct DirEntry {
    std::string name;
    bool is_dir = false;  // a link to a folder is not one
};

// The entries of one folder, "." and ".." left out, in the file system's order. A step that
// fails ends the listing with what was read so far; only a folder that cannot be opened fails,
// with its errno.
std::expected<std::vector<DirEntry>, int> list_dir(const std::string& path);

enum class EntryType { File, Dir, Link, Other };

struct TreeEntry {
    std::string_view name;
    const std::string& folder;  // the path of the folder holding it, as the walk built it
    int depth;                  // 0 for the entries of the root
    EntryType type;
    std::uint64_t size;
};

struct TreeWalk {
    int max_depth = 0;         // folders of this depth are visited but not entered
    bool skip_hidden = false;  // dot-names are passed over without a look
};

// Visits what lies below `root`, depth first in listing order. Each entry is looked at once
// (never followed); one that cannot be is passed over, as is a folder that cannot be opened.
// For a folder the visitor answers whether to enter it.
void walk_tree(const std::string& root, const TreeWalk& how, const std::function<bool(const TreeEntry&)>& visit);

}  // namespace moriv::platform
