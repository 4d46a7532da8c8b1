#include "filesystem/watcher.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace moriv {
namespace {

namespace fs = std::filesystem;

fs::path normal_root(const std::string& root) {
    std::error_code ec;  // this runs on the watcher's thread: nothing may throw here
    fs::path abs = fs::absolute(root, ec).lexically_normal();
    if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
    return abs;
}

bool is_ignored(const std::string& name) {
    return std::find(std::begin(WATCH_IGNORED_NAMES), std::end(WATCH_IGNORED_NAMES), name) !=
           std::end(WATCH_IGNORED_NAMES);
}

}  // namespace

void handle_debounced_events(const AppHandle& app, const std::string& root, const platform::WatchBatch& batch) {
    if (!batch) {
        spdlog::warn("Watcher error: {}", batch.error());
        return;
    }
    fs::path base = root.empty() ? fs::path() : normal_root(root);
    bool changed = false, git = false;
    for (const auto& path : *batch) {
        // The folders above the project are not part of it: only the components below count.
        auto it = path.begin();
        auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
        if (!base.empty() && b == base.end()) it = p;
        std::vector<std::string> below;
        for (; it != path.end(); ++it) {
            if (it->has_root_directory() || it->has_root_name() || *it == "." || *it == ".." || it->empty()) continue;
            below.push_back(it->string());
        }
        if (std::find(below.begin(), below.end(), ".git") != below.end()) {
            git = true;
            continue;
        }
        if (std::none_of(below.begin(), below.end(), is_ignored)) changed = true;
    }
    if (changed) app.emit(events::FsChanged{root});
    if (git) app.emit(events::GitChanged{root});
}

Result<bool> WatcherState::install(std::uint64_t request, std::unique_ptr<platform::DebouncedWatcher> w) {
    auto slot = watcher.lock();
    if (!slot) return std::unexpected(AppError::lock_poisoned());
    if (requests_.load() != request) return false;  // the set-up lost: `w` ends on return
    **slot = std::move(w);                          // the old watcher, if any, ends here
    return true;
}

Result<void> start_watching(AppHandle app, Arg<"path", std::string> path_arg, WatcherState& state) {
    const std::string path = *std::move(path_arg);
    const std::uint64_t request = state.next_request(path);
    auto created = platform::create_debounced_watcher(
        WATCH_DEBOUNCE,
        [app, root = path](const platform::WatchBatch& batch) { handle_debounced_events(app, root, batch); });
    if (!created) return std::unexpected(AppError::watcher(created.error()));

    auto watched = (*created)->watch_recursive(path);
    // A root that cannot be watched still leaves the new, idle watcher in place of the old one.
    auto installed = state.install(request, std::move(*created));
    if (!installed) return std::unexpected(installed.error());
    if (!watched) return std::unexpected(AppError::watcher(watched.error()));
    if (*installed) spdlog::info("File watcher started for: {}", path);
    return {};
}

Result<void> stop_watching(WatcherState& state) {
    auto slot = state.watcher.lock();
    if (!slot) return std::unexpected(AppError::lock_poisoned());
    state.next_request();  // under the slot's lock, so no start installs after this
    if (**slot) {
        (**slot).reset();
        spdlog::info("File watcher stopped");
    }
    return {};
}

}  // namespace moriv
