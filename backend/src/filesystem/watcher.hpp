#pragma once
// The one project-folder watcher of the application and the change handler that turns its
// debounced batches into "fs-changed" and "git-changed".
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "lib/guarded.hpp"
#include "platform/inotify_watcher.hpp"

namespace moriv {

namespace events {
// Files changed under the watched project folder (the payload is that folder).
struct FsChanged {
    std::string root;
};
MORIV_EVENT(FsChanged, "fs-changed", &FsChanged::root)

// Its repository's own files (.git) changed.
struct GitChanged {
    std::string root;
};
MORIV_EVENT(GitChanged, "git-changed", &GitChanged::root)
}  // namespace events

inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE{500};

// Folders whose changes are not reported (".git" is told apart before this list).
inline constexpr std::string_view WATCH_IGNORED_NAMES[] = {"dist",   "venv",   ".next",  "build",       ".venv",
                                                           "target", ".turbo", ".cache", "__pycache__", "node_modules"};

class WatcherState {
public:
    Guarded<std::unique_ptr<platform::DebouncedWatcher>> watcher;

    // Starts set up their watchers (a walk of the whole tree) with no lock held, so their set-ups
    // may overlap each other and a stop: each start and stop takes the next number, and only the
    // start holding the latest one installs its watcher. The last request made wins.
    // A start names the folder it watches, the open project's; a stop clears it.
    std::uint64_t next_request(std::optional<std::string> folder = std::nullopt) {
        std::lock_guard<std::mutex> l(folder_m_);
        folder_ = std::move(folder);
        return ++requests_;
    }
    // The folder of the latest start, until a stop: the open project, whose files' saves must stay in it.
    std::optional<std::string> folder() const {
        std::lock_guard<std::mutex> l(folder_m_);
        return folder_;
    }
    // Installs the watcher when `request` is still the latest (the old watcher ends here); false,
    // and the watcher ends, when a later start or stop came meanwhile. "Lock poisoned" as the slot.
    Result<bool> install(std::uint64_t request, std::unique_ptr<platform::DebouncedWatcher> w);

private:
    std::atomic<std::uint64_t> requests_{0};
    mutable std::mutex folder_m_;
    std::optional<std::string> folder_;
};

// Emits at most one "fs-changed" and then one "git-changed" for a batch, both with `root` as
// given to start_watching. Only the components below the watched root are looked at, so a
// project that itself lies inside a "build" or ".git"-named folder is still reported.
void handle_debounced_events(const AppHandle& app, const std::string& root, const platform::WatchBatch& batch);

// Commands. A start runs on the blocking queue, since walking a large tree takes seconds, and answers
// once its watches are set.
Result<void> start_watching(AppHandle app, Arg<"path", std::string> path, WatcherState& watcher);
Result<void> stop_watching(WatcherState& watcher);

}  // namespace moriv
