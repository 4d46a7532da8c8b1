#pragma once
// A recursive, debouncing folder watcher. Raw changes are collected per path; a path falls due
// once it has been quiet for the window (or has kept changing for a whole window), and all paths
// due at one moment reach the handler as one batch, on the watcher's own thread.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace moriv::platform {

// One batch of changed absolute paths, or the text of an error the watcher ran into.
using WatchBatch = std::expected<std::vector<std::filesystem::path>, std::string>;
using WatchHandler = std::function<void(const WatchBatch&)>;

class DebouncedWatcher {
public:
    virtual ~DebouncedWatcher() = default;  // ends the registrations and the thread, promptly

    // Watches the folder and everything below it, following links to folders; folders created
    // later are watched as they appear. Fails when the root itself cannot be watched.
    virtual std::expected<void, std::string> watch_recursive(const std::filesystem::path& root) = 0;
};

// Starts the watcher's thread.
std::expected<std::unique_ptr<DebouncedWatcher>, std::string> create_debounced_watcher(
    std::chrono::milliseconds window, WatchHandler handler);

}  // namespace moriv::platform
