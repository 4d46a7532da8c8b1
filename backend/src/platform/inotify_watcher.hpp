#pragma once
// A recursive, debouncing folder watcher. Raw changes are collected per path; a path falls due
// once it has been quiet for the window (or has kept changing for a whole window), and all paths
// due at one moment reach the handler as one batch, on the watcher's own thread.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moriv::platform {

// One batch of changed absolute paths, or the text of an error the watcher ran into.
using WatchBatch = std::expected<std::vector<std::filesystem::path>, std::string>;
using WatchHandler = std::function<void(const WatchBatch&)>;

// The debounce rule alone, on times it is given. Raw changes go in as they arrive; from the first
// change after a quiet spell the queue is looked at every quarter window, and a look takes out
// every path quiet for a whole window or changing for a whole window since it came in.
class DebounceQueue {
public:
    using Time = std::chrono::steady_clock::time_point;

    explicit DebounceQueue(std::chrono::milliseconds window);

    void change(const std::filesystem::path& path, Time now);
    // When the next look is due; none while nothing waits.
    std::optional<Time> next_look() const;
    // The paths due at `now` (in path order), taken out of the queue; none before the next look.
    std::vector<std::filesystem::path> take_due(Time now);

private:
    struct Pending {
        Time first, last;
    };
    std::chrono::milliseconds window_;
    std::chrono::milliseconds step_;
    std::map<std::filesystem::path, Pending> pending_;
    Time next_look_{};
};

class DebouncedWatcher {
public:
    virtual ~DebouncedWatcher() = default;  // ends the registrations and the thread, promptly

    // Watches the folder and everything below it, following links to folders; folders created
    // later are watched as they appear. Fails when the root itself cannot be watched.
    virtual std::expected<void, std::string> watch_recursive(const std::filesystem::path& root) = 0;
};

// Starts the watcher's thread.
std::expected<std::unique_ptr<DebouncedWatcher>, std::string> create_debounced_watcher(std::chrono::milliseconds window,
                                                                                       WatchHandler handler);

}  // namespace moriv::platform
