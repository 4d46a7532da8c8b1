#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

extern char** environ;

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

// Keeps our descriptors off 0..2, so the child's dup2 onto its standard streams never clobbers
// one source with another.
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

bool executable_file(const std::filesystem::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string name(entry.substr(0, eq));
        if (vars.emplace(name, std::string(entry.substr(eq + 1))).second) order.push_back(name);
    }
    for (const auto& [name, value] : extra) {
        if (vars.insert_or_assign(name, value).second) order.push_back(name);
    }
    std::vector<std::string> out;
    out.reserve(order.size());
    for (const auto& name : order) out.push_back(name + "=" + vars[name]);
    return out;
}

[[noreturn]] void child_failed(int report, int e) {
    while (::write(report, &e, sizeof e) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void exec_child(int in, int out, int err, int report, const char* cwd, const char* program,
                             char* const* argv, char* const* envp) {
    auto fail = [report](int e) { child_failed(report, e); };
    if (::setsid() < 0) fail(errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail(errno);
    // Whatever another part of the program opened without close-on-exec stays out of the child.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (cwd && ::chdir(cwd) != 0) fail(errno);
    ::execve(program, argv, envp);
    child_failed(report, errno);
}

int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return raw;
}

int wait_child(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return decode_status(raw);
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
                while (::sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {
                }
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

std::optional<std::filesystem::path> find_in(std::string_view program, const char* search_path) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        std::filesystem::path p(program);
        if (executable_file(p)) return p;
        return std::nullopt;
    }
    std::string_view path = search_path ? search_path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        std::filesystem::path candidate = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
        candidate /= program;
        if (executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(std::string_view program) { return find_in(program, ::getenv("PATH")); }

std::expected<ProcessOutput, std::error_code> run_process(const ProcessSpec& launch_args) {
    if (launch_args.argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::filesystem::path program;
    if (launch_args.argv[0].find('/') != std::string::npos) {
        program = launch_args.argv[0];
    } else {
        // A PATH given for the child is the one its program is looked up in.
        const char* search = ::getenv("PATH");
        for (const auto& [name, value] : launch_args.env)
            if (name == "PATH") search = value.c_str();
        auto found = find_in(launch_args.argv[0], search);
        if (!found) return std::unexpected(std::error_code(ENOENT, std::system_category()));
        program = *found;
    }

    // Everything the child needs is built before fork: it may not allocate afterwards.
    std::vector<char*> argv;
    for (const auto& a : launch_args.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = child_environment(launch_args.env);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string cwd = launch_args.cwd ? launch_args.cwd->string() : std::string();

    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    auto report = make_pipe();
    if (!report) return std::unexpected(report.error());
    Fd in_child, in_parent;
    if (launch_args.stdin_data) {
        auto in = make_pipe();
        if (!in) return std::unexpected(in.error());
        in_child = std::move(in->read);
        in_parent = std::move(in->write);
        ::fcntl(in_parent.get(), F_SETFL, ::fcntl(in_parent.get(), F_GETFL) | O_NONBLOCK);
    } else {
        int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0) return std::unexpected(last_error());
        auto moved = above_std(null);
        if (!moved) return std::unexpected(moved.error());
        in_child = std::move(*moved);
    }

    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(last_error());
    if (pid == 0) {
        exec_child(in_child.get(), out->write.get(), err->write.get(), report->write.get(),
                   launch_args.cwd ? cwd.c_str() : nullptr, program.c_str(), argv.data(), envp.data());
    }
    // The report pipe closes at exec, after the child's setsid: from then on -pid names its group.
    in_child.reset();
    out->write.reset();
    err->write.reset();
    report->write.reset();

    int child_errno = 0;
    std::size_t got = 0;
    while (got < sizeof child_errno) {
        ssize_t n = ::read(report->read.get(), reinterpret_cast<char*>(&child_errno) + got, sizeof child_errno - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == sizeof child_errno) {
        wait_child(pid);
        return std::unexpected(std::error_code(child_errno, std::system_category()));
    }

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
    while (out->read || err->read) {
        pollfd fds[3];
        int n = 0;
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (out->read) {
            idx_out = n;
            fds[n++] = {out->read.get(), POLLIN, 0};
        }
        if (err->read) {
            idx_err = n;
            fds[n++] = {err->read.get(), POLLIN, 0};
        }
        if (in_parent) {
            idx_in = n;
            fds[n++] = {in_parent.get(), POLLOUT, 0};
        }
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
                out->read.reset();
                err->read.reset();
                in_parent.reset();
            }
        };
        pump(idx_out, out->read, result.out);
        pump(idx_err, err->read, result.err);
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
    result.status = wait_child(pid);
    return result;
}

}  // namespace moriv::platform
