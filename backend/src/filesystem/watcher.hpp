#pragma once
// The one project-folder watcher of the application and the change handler that turns its
// debounced batches into "fs-changed" and "git-changed".
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/guarded.hpp"
#include "platform/inotify_watcher.hpp"

namespace moriv {

inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE{500};

// Folders whose changes are not reported (".git" is told apart before this list).
inline constexpr std::string_view WATCH_IGNORED_NAMES[] = {"dist",   "venv",   ".next",  "build",       ".venv",
                                                           "target", ".turbo", ".cache", "__pycache__", "node_modules"};

class WatcherState {
public:
    Guarded<std::unique_ptr<platform::DebouncedWatcher>> watcher;
};

// Emits at most one "fs-changed" and then one "git-changed" for a batch, both with `root` as
// given to start_watching. Only the components below the watched root are looked at, so a
// project that itself lies inside a "build" or ".git"-named folder is still reported.
void handle_debounced_events(const AppHandle& app, const std::string& root, const platform::WatchBatch& batch);

// Commands.
Result<void> start_watching(AppHandle app, std::string path, WatcherState& watcher);
Result<void> stop_watching(WatcherState& watcher);

}  // namespace moriv
