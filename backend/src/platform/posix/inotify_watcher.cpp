/*
 * Watches folder trees with inotify and hands changed paths to a handler in debounced batches. The
 * caller's thread registers a tree, one watch per folder, while a background thread polls the
 * inotify descriptor, turns events into paths and puts them in the queue. That thread also takes
 * paths that are due from the queue and calls the handler. Both threads use the map from watch
 * descriptor to folder, so it is guarded by a mutex. An eventfd wakes the thread for shutdown.
 */
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "platform/inotify_watcher.hpp"
#include "platform/os_error.hpp"

namespace moriv::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

std::string os_text(int err) { return os_error_text(err); }

// Compares whole path components, so /a/bc is not below /a/b. A path counts as below itself.
bool is_below(const fs::path& p, const fs::path& dir) {
    auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
    return d == dir.end();
}

class InotifyWatcher final : public DebouncedWatcher {
public:
    InotifyWatcher(int inotify_fd, int wake_fd, std::chrono::milliseconds window, WatchHandler handler)
        : ifd_(inotify_fd), wake_(wake_fd), handler_(std::move(handler)), queue_(window) {
        // Started in the constructor body, once the members that run() uses are initialized.
        thread_ = std::thread([this] { run(); });
    }

    ~InotifyWatcher() override {
        stop_.store(true);
        std::uint64_t one = 1;
        // With an empty queue the thread waits in poll without a timeout, so setting stop_ alone
        // would leave the join hanging.
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {}
        thread_.join();  // bounded: the thread only waits in poll and checks stop_ while walking
        ::close(ifd_);   // closing the instance ends every registration
        ::close(wake_);
    }

    std::expected<void, std::string> watch_recursive(const fs::path& root) override {
        if (root.empty()) return std::unexpected(os_text(ENOENT));
        std::error_code ec;
        fs::path abs = fs::absolute(root, ec).lexically_normal();
        if (ec) return std::unexpected(os_text(ec.value()));
        // A trailing slash leaves an empty last component: /a/b/ becomes /a/b, while / has no
        // relative part and stays as it is.
        if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
        {
            std::lock_guard<std::mutex> l(mutex_);
            roots_.push_back(abs);
        }
        // No list is passed, so what already exists under a new root is not reported as changed.
        return add_tree(abs, true, nullptr);
    }

private:
    // Adds watches for dir and every folder below it. Only the root's own failure is an error.
    std::expected<void, std::string> add_tree(const fs::path& top, bool is_root, std::vector<fs::path>* found) {
        std::vector<fs::path> stack{top};
        bool first = true;
        while (!stack.empty()) {
            if (stop_.load()) return {};
            fs::path dir = std::move(stack.back());
            stack.pop_back();
            // The watch goes on before the folder is listed. An entry made in between then shows
            // up as an event, in the listing or in both; the other order could miss it.
            int wd = ::inotify_add_watch(ifd_, dir.c_str(), kMask);
            if (wd < 0) {
                int err = errno;
                if (first && is_root) return std::unexpected(os_text(err));
                first = false;
                if (err == ENOSPC) {
                    if (!limit_logged_.exchange(true))
                        spdlog::warn("inotify watch limit reached; changes below {} are only partly reported",
                                     roots_text());
                    // Further folders would hit the same limit, so the walk ends here and the
                    // watches already added stay in use.
                    return {};
                }
                continue;  // gone again, or no access: watch what can be watched
            }
            first = false;
            {
                // inotify returns the same descriptor for the same folder, so a failed insert
                // means it was already walked. Skipping it also ends the walk when links form a
                // cycle.
                std::lock_guard<std::mutex> l(mutex_);
                // The same folder reached twice (a link back up the tree) keeps its first path.
                if (!dirs_.emplace(wd, dir).second) continue;
            }
            DIR* d = ::opendir(dir.c_str());
            if (!d) continue;
            while (dirent* e = ::readdir(d)) {
                std::string_view name(e->d_name);
                if (name == "." || name == "..") continue;
                fs::path child = dir / e->d_name;
                if (found) found->push_back(child);
                bool is_dir = e->d_type == DT_DIR;
                // Some file systems do not fill in the type, and a link needs its target checked;
                // stat follows links, so linked folders are watched too.
                if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                    struct stat st{};
                    is_dir = ::stat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                }
                if (is_dir) stack.push_back(std::move(child));
            }
            ::closedir(d);
        }
        return {};
    }

    std::string roots_text() {
        std::lock_guard<std::mutex> l(mutex_);
        return roots_.empty() ? std::string() : roots_.front().string();
    }

    void touch(const fs::path& p, Clock::time_point now) { queue_.change(p, now); }

    // A watch follows its folder through a rename and would go on reporting the old path. Removing
    // it lets a later IN_MOVED_TO register the folder under its new path. The IN_IGNORED event
    // that each removal queues finds no entry in dirs_ and is dropped.
    void forget_below(const fs::path& dir) {
        std::lock_guard<std::mutex> l(mutex_);
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (is_below(it->second, dir)) {
                ::inotify_rm_watch(ifd_, it->first);
                it = dirs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void read_events() {
        alignas(inotify_event) char buf[65536];
        while (!stop_.load()) {
            ssize_t n = ::read(ifd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // EAGAIN: drained
            auto now = Clock::now();
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                // Records vary in length: a 16-byte header followed by len bytes of padded name,
                // so a record with len 16 advances p by 32.
                p += sizeof(inotify_event) + ev->len;
                handle(*ev, now);
            }
        }
    }

    void handle(const inotify_event& ev, Clock::time_point now) {
        // Tested before the lookup because an overflow event carries descriptor -1, which matches
        // no folder.
        if (ev.mask & IN_Q_OVERFLOW) {
            // Changes were lost: report the roots and their repositories as changed.
            std::vector<fs::path> roots;
            {
                std::lock_guard<std::mutex> l(mutex_);
                roots = roots_;
            }
            for (const auto& r : roots) {
                touch(r, now);
                touch(r / ".git", now);
            }
            return;
        }
        fs::path dir;
        {
            std::lock_guard<std::mutex> l(mutex_);
            auto it = dirs_.find(ev.wd);
            if (it == dirs_.end()) return;
            // Copied so the lock can be released: forget_below and add_tree below take the same
            // non-recursive mutex.
            dir = it->second;
            // The kernel has already dropped this watch, so only the map entry is left to remove.
            if (ev.mask & IN_IGNORED) {
                dirs_.erase(it);
                return;
            }
        }
        // An event about the watched folder itself carries no name.
        fs::path path = ev.len > 0 ? dir / ev.name : dir;
        touch(path, now);
        if ((ev.mask & IN_MOVED_FROM) && (ev.mask & IN_ISDIR)) forget_below(path);
        if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
            bool is_dir = ev.mask & IN_ISDIR;
            if (!is_dir) {
                struct stat st{};
                is_dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);  // a new link to a folder
            }
            if (is_dir) {
                // What was made inside before the watch existed is reported as changed too.
                std::vector<fs::path> found;
                (void)add_tree(path, false, &found);
                for (const auto& f : found) touch(f, now);
            }
        }
    }

    void run() {
        while (!stop_.load()) {
            int timeout = -1;
            if (auto next = queue_.next_look()) {
                // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero timeouts until
                // the time comes.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
                timeout = static_cast<int>(std::max<long long>(left, 0));
            }
            pollfd fds[2] = {{ifd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            int r = ::poll(fds, 2, timeout);
            if (r < 0 && errno != EINTR) {
                // A failing poll is reported once as an error batch and ends the thread; no
                // batches follow.
                handler_(WatchBatch(std::unexpected(os_text(errno))));
                return;
            }
            if (stop_.load()) return;
            if (r > 0 && (fds[0].revents & POLLIN)) read_events();
            auto due = queue_.take_due(Clock::now());
            // The handler runs on the watcher thread, so it must not destroy the watcher: the
            // destructor joins this very thread.
            if (!due.empty() && !stop_.load()) handler_(WatchBatch(std::move(due)));
        }
    }

    int ifd_;
    int wake_;
    WatchHandler handler_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> limit_logged_{false};
    std::mutex mutex_;  // dirs_ and roots_: watch_recursive runs on the caller's thread
    std::unordered_map<int, fs::path> dirs_;
    std::vector<fs::path> roots_;
    DebounceQueue queue_;  // the watcher thread's own
    std::thread thread_;
};

}  // namespace

// The queue is looked at four times per window: 200 ms gives a step of 50 ms. A window under 4 ms
// would divide to zero, hence the floor of 1 ms.
DebounceQueue::DebounceQueue(std::chrono::milliseconds window)
    : window_(window), step_(std::max<std::chrono::milliseconds>(window / 4, std::chrono::milliseconds(1))) {}

void DebounceQueue::change(const fs::path& path, Time now) {
    // Only the first pending path sets the timer. Later changes do not push it back, so a steady
    // stream cannot postpone the look.
    if (pending_.empty()) next_look_ = now + step_;
    auto [it, inserted] = pending_.try_emplace(path, Pending{now, now});
    if (!inserted) it->second.last = now;
}

std::optional<DebounceQueue::Time> DebounceQueue::next_look() const {
    if (pending_.empty()) return std::nullopt;
    return next_look_;
}

// Either way a path leaves the queue, so a burst shorter than the window is delivered once and a
// path that keeps changing once per window, never again for changes already delivered.
std::vector<fs::path> DebounceQueue::take_due(Time now) {
    std::vector<fs::path> due;
    if (pending_.empty() || now < next_look_) return due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Due when quiet for a window or when its changes span one. With a 200 ms window, a single
        // change at 0 goes out at the first look from 200 on; a path changing every 10 ms goes out
        // once first and last are 200 ms apart.
        if (now - it->second.last >= window_ || it->second.last - it->second.first >= window_) {
            due.push_back(it->first);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    next_look_ = now + step_;
    return due;
}

std::expected<std::unique_ptr<DebouncedWatcher>, std::string> create_debounced_watcher(std::chrono::milliseconds window,
                                                                                       WatchHandler handler) {
    int ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ifd < 0) return std::unexpected(os_text(errno));
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        // Saved first, since close may overwrite errno.
        int err = errno;
        ::close(ifd);
        return std::unexpected(os_text(err));
    }
    // From here the watcher owns both descriptors and closes them in its destructor.
    return std::make_unique<InotifyWatcher>(ifd, wake, window, std::move(handler));
}

}  // namespace moriv::platform
