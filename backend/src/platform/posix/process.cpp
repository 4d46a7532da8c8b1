#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/child_environment.hpp"
#include "platform/posix/spawn.hpp"
#include "platform/thread.hpp"

namespace moriv::platform {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::error_code last_error() { return {errno, std::system_category()}; }

// Adds the descriptor to a poll set when it is open; its index there, or -1.
int add_to(pollfd* fds, int& n, const Fd& fd, short events) {
    if (!fd) return -1;
    fds[n] = {fd.get(), events, 0};
    return n++;
}

// Keeps our descriptors off 0..2: where one of our own standard streams is closed, a pipe end
// there would take what we print.
std::expected<Fd, std::error_code> above_std(int fd) {
    if (fd >= 3) return Fd(fd);
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    if (moved < 0) return std::unexpected(std::error_code(err, std::system_category()));
    return Fd(moved);
}

struct Pipe {
    Fd read, write;
};

std::expected<Pipe, std::error_code> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
    auto r = above_std(fds[0]);
    if (!r) {
        ::close(fds[1]);
        return std::unexpected(r.error());
    }
    auto w = above_std(fds[1]);
    if (!w) return std::unexpected(w.error());
    return Pipe{std::move(*r), std::move(*w)};
}

// A child may close its output and go on running: the deadline still holds for it.
bool exited_by(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
            if (r < 0 && errno == EINTR) continue;
            ::close(pidfd);
            return r != 0;
        }
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        if (left <= 0) return false;
        ::usleep(5000);
    }
}

// A write to a pipe whose reader is gone must come back as EPIPE instead of killing us, so
// SIGPIPE is blocked on this thread while we feed the child and any pending one is consumed.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        already_pending_ = sigismember(&pending, SIGPIPE) == 1;
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &block, &old_);
    }
    ~SigpipeGuard() {
        if (!already_pending_) {
            sigset_t pending;
            sigemptyset(&pending);
            ::sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, SIGPIPE);
                timespec zero{0, 0};
                while (::sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {}
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
    bool already_pending_ = false;
};

}  // namespace

namespace {

// Whether any process of the group still exists (zombies included, until reaped).
bool group_alive(pid_t pgid) { return ::kill(-pgid, 0) == 0 || errno == EPERM; }

struct Spawned {
    pid_t pid = -1;
    Fd in, out, err;  // `in` only when asked for a stdin pipe (non-blocking)
};

// Starts the child in a session and process group of its own, stdout and stderr on pipes, stdin
// on a pipe or /dev/null. Fails when the program is not found or the child reports its exec or
// chdir error back.
std::expected<Spawned, std::error_code> spawn(const ProcessOptions& options, bool stdin_pipe) {
    if (options.argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    ChildPlan plan;
    plan.env = environment_with(options.env);
    // The child's own PATH is the one its program is looked up in. A bare name with no program
    // behind it is "not found", even where a file of that name may not be run.
    auto program = resolve_child_program(options.argv[0], plan.env);
    if (!program) return std::unexpected(std::error_code(ENOENT, std::system_category()));
    plan.program = std::move(*program);
    plan.argv = options.argv;
    if (options.cwd) plan.cwd = options.cwd->string();

    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    Spawned child;
    Fd in_child;
    if (stdin_pipe) {
        auto in = make_pipe();
        if (!in) return std::unexpected(in.error());
        in_child = std::move(in->read);
        child.in = std::move(in->write);
        ::fcntl(child.in.get(), F_SETFL, ::fcntl(child.in.get(), F_GETFL) | O_NONBLOCK);
    } else {
        int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0) return std::unexpected(last_error());
        auto moved = above_std(null);
        if (!moved) return std::unexpected(moved.error());
        in_child = std::move(*moved);
    }
    plan.stdio = {in_child.get(), out->write.get(), err->write.get()};

    auto pid = start_child(plan);
    if (!pid) return std::unexpected(std::error_code(pid.error().err, std::system_category()));
    // start_child returns after the exec, after the child's setsid: from then on -pid names its group.
    child.pid = *pid;
    child.out = std::move(out->read);
    child.err = std::move(err->read);
    return child;
}

}  // namespace

int current_process_id() { return static_cast<int>(::getpid()); }

bool is_executable_file(const std::filesystem::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::expected<std::filesystem::path, int> search_path(std::string_view program, std::string_view path,
                                                      bool empty_entry_is_current) {
    if (program.empty()) return std::unexpected(ENOENT);
    int best_err = ENOENT;
    while (true) {
        auto colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        if (!dir.empty() || empty_entry_is_current) {
            std::filesystem::path candidate = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
            candidate /= program;
            if (is_executable_file(candidate)) return candidate;
            if (::access(candidate.c_str(), F_OK) == 0) best_err = EACCES;
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return std::unexpected(best_err);
}

std::optional<std::filesystem::path> find_on_path(std::string_view program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        std::filesystem::path p(program);
        if (is_executable_file(p)) return p;
        return std::nullopt;
    }
    auto path = child_environment_value("PATH");
    auto found = search_path(program, path ? std::string_view(*path) : kDefaultSearchPath);
    if (!found) return std::nullopt;
    return *found;
}

EnvVars environment_with(const EnvVars& overrides) {
    EnvVars vars = child_base_environment();
    std::map<std::string, std::size_t, std::less<>> index;
    for (std::size_t i = 0; i < vars.size(); ++i) index.emplace(vars[i].first, i);
    for (const auto& [name, value] : overrides) {
        if (auto it = index.find(name); it != index.end()) {
            vars[it->second].second = value;
        } else {
            index.emplace(name, vars.size());
            vars.emplace_back(name, value);
        }
    }
    return vars;
}

std::expected<ProcessOutput, std::error_code> run_process(const ProcessOptions& launch_args) {
    auto spawned = spawn(launch_args, launch_args.stdin_data.has_value());
    if (!spawned) return std::unexpected(spawned.error());
    const pid_t pid = spawned->pid;
    Fd out = std::move(spawned->out);
    Fd err = std::move(spawned->err);
    Fd in_parent = std::move(spawned->in);

    ProcessOutput result{0, false, {}, {}};
    std::string_view to_write = launch_args.stdin_data ? std::string_view(*launch_args.stdin_data) : std::string_view();
    if (in_parent && to_write.empty()) in_parent.reset();

    using clock = std::chrono::steady_clock;
    const bool bounded = launch_args.timeout.count() > 0;
    auto deadline = clock::now() + launch_args.timeout;
    std::optional<clock::time_point> drain_until;  // after a kill: read what is left, briefly
    std::optional<SigpipeGuard> sigpipe;
    if (in_parent) sigpipe.emplace();

    char buf[65536];
    while (out || err) {
        pollfd fds[3];
        int n = 0;
        const int idx_out = add_to(fds, n, out, POLLIN);
        const int idx_err = add_to(fds, n, err, POLLIN);
        const int idx_in = add_to(fds, n, in_parent, POLLOUT);
        int wait_ms = -1;
        if (drain_until || bounded) {
            auto until = drain_until ? *drain_until : deadline;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            if (drain_until) break;
            ::kill(-pid, SIGKILL);
            result.timed_out = true;
            in_parent.reset();
            drain_until = clock::now() + std::chrono::milliseconds(200);
            continue;
        }
        auto pump = [&](int idx, Fd& fd, std::string& into) {
            if (idx < 0 || fds[idx].revents == 0 || !fd) return;
            ssize_t r = ::read(fd.get(), buf, sizeof buf);
            if (r > 0) into.append(buf, static_cast<std::size_t>(r));
            else if (r == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
            // Past the bound nothing more is kept, and the child is not left writing into a full pipe.
            if (launch_args.max_output > 0 && into.size() > launch_args.max_output) {
                into.resize(launch_args.max_output);
                result.too_large = true;
                ::kill(-pid, SIGKILL);
                out.reset();
                err.reset();
                in_parent.reset();
            }
        };
        pump(idx_out, out, result.out);
        pump(idx_err, err, result.err);
        if (idx_in >= 0 && fds[idx_in].revents != 0) {
            ssize_t w = ::write(in_parent.get(), to_write.data(), to_write.size());
            if (w > 0) to_write.remove_prefix(static_cast<std::size_t>(w));
            else if (w < 0 && errno != EINTR && errno != EAGAIN) to_write = {};
            if (to_write.empty()) in_parent.reset();
        }
    }
    in_parent.reset();
    sigpipe.reset();
    if (bounded && !result.timed_out && !result.too_large && !exited_by(pid, deadline)) {
        ::kill(-pid, SIGKILL);
        result.timed_out = true;
    }
    if (drain_until) ::kill(-pid, SIGKILL);
    result.status = wait_for_child(pid);
    return result;
}

// --- ChildProcess ------------------------------------------------------------------------------

namespace {

// After a stop has ended the group, what is still in the pipes is read this long at most: a
// process that left the group may hold them open for good.
constexpr std::chrono::milliseconds kStopDrain{1000};
// How often a stop looks whether the group is gone yet.
constexpr std::chrono::milliseconds kStopTick{20};

}  // namespace

struct ChildProcess::Impl {
    pid_t pid = -1;
    Fd out, err;
    Fd pidfd;  // readable once the child ended; when the kernel has none, the thread ticks instead
    Fd wake;   // an eventfd: a stop was asked for
    Handlers handlers;

    std::mutex m;
    bool reaped = false;
    bool stopping = false;
    bool killed = false;
    std::chrono::steady_clock::time_point kill_at;
    std::atomic<bool> finished{false};
    Thread thread;

    void start_thread() {
        finished = false;
        thread = Thread("moriv-child", [this] { run(); });
    }

    void reap() {
        std::lock_guard<std::mutex> l(m);
        if (reaped) return;
        int raw = 0;
        pid_t r = ::waitpid(pid, &raw, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            reaped = true;
            pidfd.reset();
        }
    }

    void close_stream(Fd& fd, Stream which) {
        fd.reset();
        if (handlers.closed) handlers.closed(which);
    }

    void run() {
        using clock = std::chrono::steady_clock;
        std::optional<clock::time_point> drain_until;
        char buf[65536];
        while (true) {
            reap();
            bool is_reaped, is_stopping;
            {
                std::lock_guard<std::mutex> l(m);
                is_reaped = reaped;
                is_stopping = stopping;
                if (stopping && !drain_until) {
                    const bool alive = group_alive(pid);
                    if (alive && !killed && clock::now() >= kill_at) {
                        ::kill(-pid, SIGKILL);
                        killed = true;
                    }
                    if (!alive || killed) drain_until = clock::now() + kStopDrain;
                }
                // Decided under the lock, so a stop asked for meanwhile is never missed.
                if (!out && !err && reaped && (!stopping || drain_until)) {
                    finished = true;
                    return;
                }
            }
            if (drain_until && clock::now() >= *drain_until) break;

            pollfd fds[4];
            int n = 0;
            const int idx_out = add_to(fds, n, out, POLLIN);
            const int idx_err = add_to(fds, n, err, POLLIN);
            const int idx_wake = add_to(fds, n, wake, POLLIN);
            int idx_pid = -1;
            {
                std::lock_guard<std::mutex> l(m);
                if (!reaped) idx_pid = add_to(fds, n, pidfd, POLLIN);
            }
            long long wait_ms = -1;
            if (drain_until) {
                wait_ms = std::max<long long>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(*drain_until - clock::now()).count());
            } else if (is_stopping) {
                wait_ms = kStopTick.count();
            } else if (!is_reaped && idx_pid < 0) {
                wait_ms = 50;
            }
            int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(wait_ms, INT_MAX)));
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            if (fds[idx_wake].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto r = ::read(wake.get(), &count, sizeof count);
            }
            auto pump = [&](int idx, Fd& fd, Stream which) {
                if (idx < 0 || fds[idx].revents == 0 || !fd) return;
                ssize_t r = ::read(fd.get(), buf, sizeof buf);
                if (r > 0) {
                    if (handlers.output) handlers.output(which, std::string_view(buf, static_cast<std::size_t>(r)));
                } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                    close_stream(fd, which);
                }
            };
            pump(idx_out, out, Stream::Out);
            pump(idx_err, err, Stream::Err);
        }
        // Cut short: after a stop's drain, or a failing poll.
        if (out) close_stream(out, Stream::Out);
        if (err) close_stream(err, Stream::Err);
        reap();
        std::lock_guard<std::mutex> l(m);
        stopping = true;  // nothing is watched any more: a later stop has nothing to do
        finished = true;
    }

    // Sends the stop; true when the thread had already ended and must run again to carry it out.
    bool request_stop(std::chrono::milliseconds grace) {
        std::lock_guard<std::mutex> l(m);
        if (stopping) {
            kill_at = std::min(kill_at, std::chrono::steady_clock::now() + grace);
            return false;
        }
        stopping = true;
        kill_at = std::chrono::steady_clock::now() + grace;
        // A group that is gone with its reaped leader may have given its number to another one;
        // the thread then only reads, for a while, what a process outside the group still writes.
        if (reaped && !group_alive(pid)) return false;
        ::kill(-pid, SIGTERM);
        return finished;
    }

    void wake_up() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
    }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<ChildProcess>, std::error_code> ChildProcess::start(const ProcessOptions& options,
                                                                                  Handlers handlers) {
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return std::unexpected(last_error());
    auto impl = std::make_unique<Impl>();
    impl->wake = Fd(wake);
    auto spawned = spawn(options, false);
    if (!spawned) return std::unexpected(spawned.error());
    impl->pid = spawned->pid;
    impl->out = std::move(spawned->out);
    impl->err = std::move(spawned->err);
    impl->pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, spawned->pid, 0)));
    impl->handlers = std::move(handlers);
    impl->start_thread();
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

ChildProcess::~ChildProcess() {
    // Whatever is left is killed now, not after a grace.
    stop(std::chrono::milliseconds(0));
    if (impl_->thread.joinable()) impl_->thread.join();
}

int ChildProcess::pid() const { return impl_->pid; }

bool ChildProcess::finished() const { return impl_->finished; }

void ChildProcess::stop(std::chrono::milliseconds grace) {
    Impl& c = *impl_;
    // Members may outlive a leader whose thread had already ended: the stop needs it once more.
    if (c.request_stop(grace)) {
        if (c.thread.joinable()) c.thread.join();
        c.start_thread();
    }
    c.wake_up();
}

void ChildProcess::stop_and_wait(std::chrono::milliseconds grace) {
    stop(grace);
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace moriv::platform
