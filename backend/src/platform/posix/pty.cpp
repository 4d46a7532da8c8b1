// Pseudo-terminals on POSIX: posix_openpt + fork/exec, the child in its own session with the
// slave as its controlling terminal. Every descriptor made here is close-on-exec from birth, so
// children started by other threads never inherit a terminal end.
#include "platform/pty.hpp"

#include "platform/child_environment.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace moriv::platform {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// The pid stays ours until it is reaped: signalling the group is safe exactly while `reaped` is
// false, because an unreaped child (even a zombie) pins its pid and process-group id.
struct PtyChildWatch {
    std::mutex m;
    pid_t pid = -1;
    bool reaped = false;
    std::vector<std::function<void()>> on_exit;
};

namespace {

void watch_child(std::shared_ptr<PtyChildWatch> w) {
    std::thread([w] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(w->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> l(w->m);
            while (::waitpid(w->pid, nullptr, 0) < 0 && errno == EINTR) {}
            w->reaped = true;
            calls.swap(w->on_exit);
        }
        for (auto& f : calls) f();
    }).detach();
}

bool is_dir(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

// A bare name is looked up on the child's PATH, as a shell would; a name with '/' is used as is.
std::expected<std::string, int> resolve_program(const std::string& program, const std::optional<std::string>& path) {
    if (program.empty()) return std::unexpected(ENOENT);
    if (program.find('/') != std::string::npos) return program;
    auto found = search_path(program, path ? std::string_view(*path) : kDefaultSearchPath);
    if (!found) return std::unexpected(found.error());
    return found->string();
}

}  // namespace

struct PtyLink {
    int stop_fd = -1;  // an eventfd that becomes readable, for good, when the master is released
    std::atomic<bool> released{false};
    std::mutex child_m;
    std::shared_ptr<PtyChildWatch> child;

    PtyLink() { stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~PtyLink() { close_fd(stop_fd); }

    void release() {
        if (released.exchange(true)) return;
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_fd, &one, sizeof one);
        std::shared_ptr<PtyChildWatch> w;
        {
            std::lock_guard<std::mutex> l(child_m);
            w = child;
        }
        if (!w) return;
        std::lock_guard<std::mutex> l(w->m);
        if (!w->reaped) {
            // The child leads its own session and group; a stopped member needs SIGCONT to see the hang-up.
            ::kill(-w->pid, SIGHUP);
            ::kill(-w->pid, SIGCONT);
        }
    }
};

struct PtyEnd {
    int fd = -1;
    std::shared_ptr<PtyLink> link;

    PtyEnd(int f, std::shared_ptr<PtyLink> l) : fd(f), link(std::move(l)) {}
    PtyEnd(const PtyEnd&) = delete;
    PtyEnd& operator=(const PtyEnd&) = delete;
    ~PtyEnd() { close_fd(fd); }
};

// --- PtyCommand --------------------------------------------------------------------------------

void PtyCommand::set_env(std::string name, std::string value) { env.emplace_back(std::move(name), std::move(value)); }

std::optional<std::string> PtyCommand::env_value(std::string_view name) const {
    for (auto it = env.rbegin(); it != env.rend(); ++it)
        if (it->first == name) return it->second;
    if (name == "TERM") return std::string("xterm-256color");
    return child_environment_value(name);
}

// --- PtyReader ---------------------------------------------------------------------------------

PtyReader::PtyReader(std::unique_ptr<PtyEnd> end) : end_(std::move(end)) {}
PtyReader::PtyReader(PtyReader&&) noexcept = default;
PtyReader& PtyReader::operator=(PtyReader&&) noexcept = default;
PtyReader::~PtyReader() = default;

std::expected<std::size_t, PtyReadEnd> PtyReader::read(std::span<char> buf, const std::function<void()>& before_wait) {
    if (!end_) return std::unexpected(PtyReadEnd::Closed);
    const int fd = end_->fd;
    // The read is tried first and poll waits only when there is nothing: under a flood that is
    // one system call per read instead of two.
    bool wait = false;
    while (true) {
        if (end_->link->released) return std::unexpected(PtyReadEnd::Closed);
        if (wait) {
            if (before_wait) before_wait();
            pollfd fds[2] = {{end_->link->stop_fd, POLLIN, 0}, {fd, POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(PtyReadEnd::Error);
            }
            if (fds[0].revents) return std::unexpected(PtyReadEnd::Closed);
            if (!fds[1].revents) continue;
        }
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return std::unexpected(PtyReadEnd::Eof);
        wait = errno == EAGAIN;
        if (errno == EINTR || errno == EAGAIN) continue;
        // Linux reports the last slave descriptor going away as EIO.
        if (errno == EIO) return std::unexpected(PtyReadEnd::Eof);
        return std::unexpected(PtyReadEnd::Error);
    }
}

// --- PtyWriter ---------------------------------------------------------------------------------

PtyWriter::PtyWriter(std::unique_ptr<PtyEnd> end) : end_(std::move(end)) {}
PtyWriter::PtyWriter(PtyWriter&&) noexcept = default;
PtyWriter& PtyWriter::operator=(PtyWriter&&) noexcept = default;
PtyWriter::~PtyWriter() = default;

bool PtyWriter::closed() const { return !end_ || end_->link->released; }

std::expected<void, std::string> PtyWriter::write_all(std::string_view bytes) {
    if (!end_) return std::unexpected(std::string("Terminal closed"));
    const int fd = end_->fd;
    while (!bytes.empty()) {
        if (end_->link->released) return std::unexpected(std::string("Terminal closed"));
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return std::unexpected(os_error_text(errno));
        // The terminal's input buffer is full: wait for room or for the end of the terminal.
        pollfd fds[2] = {{end_->link->stop_fd, POLLIN, 0}, {fd, POLLOUT, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
        if (fds[0].revents) return std::unexpected(std::string("Terminal closed"));
        if (fds[1].revents & (POLLERR | POLLNVAL)) return std::unexpected(os_error_text(EIO));
    }
    return {};
}

// --- PtyChild ----------------------------------------------------------------------------------

PtyChild::PtyChild(int pid, std::shared_ptr<PtyChildWatch> watch) : pid_(pid), watch_(std::move(watch)) {}
PtyChild::PtyChild(PtyChild&& o) noexcept : pid_(std::exchange(o.pid_, -1)), watch_(std::move(o.watch_)) {}
PtyChild& PtyChild::operator=(PtyChild&& o) noexcept {
    pid_ = std::exchange(o.pid_, -1);
    watch_ = std::move(o.watch_);
    return *this;
}
PtyChild::~PtyChild() = default;  // reaped by its watcher thread

bool PtyChild::exited() const {
    if (!watch_) return true;
    std::lock_guard<std::mutex> l(watch_->m);
    return watch_->reaped;
}

void PtyChild::on_exit(std::function<void()> f) {
    if (watch_) {
        std::lock_guard<std::mutex> l(watch_->m);
        if (!watch_->reaped) {
            watch_->on_exit.push_back(std::move(f));
            return;
        }
    }
    f();
}

void PtyChild::kill_group() {
    if (!watch_) return;
    std::lock_guard<std::mutex> l(watch_->m);
    if (!watch_->reaped) ::kill(-watch_->pid, SIGKILL);
}

// --- PtySlave ----------------------------------------------------------------------------------

PtySlave::PtySlave(std::unique_ptr<PtyEnd> end) : end_(std::move(end)) {}
PtySlave::PtySlave(PtySlave&&) noexcept = default;
PtySlave& PtySlave::operator=(PtySlave&&) noexcept = default;
PtySlave::~PtySlave() = default;

std::expected<PtyChild, std::string> PtySlave::spawn(const PtyCommand& cmd) {
    if (!end_) return std::unexpected(std::string("Terminal already released"));
    const int fd = end_->fd;

    // The environment: the children's base, TERM for the emulator on the page, then the command's variables.
    EnvVars overrides;
    overrides.reserve(cmd.env.size() + 1);
    overrides.emplace_back("TERM", "xterm-256color");
    overrides.insert(overrides.end(), cmd.env.begin(), cmd.env.end());
    EnvVars env = environment_with(overrides);
    std::map<std::string, std::size_t, std::less<>> index;
    for (std::size_t i = 0; i < env.size(); ++i) index.emplace(env[i].first, i);

    std::optional<std::string> path_var;
    if (auto it = index.find(std::string_view("PATH")); it != index.end()) path_var = env[it->second].second;
    auto program = resolve_program(cmd.program, path_var);
    if (!program) {
        // A bare name that no folder holds: say where it was looked for.
        if (program.error() == ENOENT && !cmd.program.empty() && cmd.program.find('/') == std::string::npos)
            return std::unexpected(cmd.program + " was not found on PATH (" +
                                   std::string(path_var ? std::string_view(*path_var) : kDefaultSearchPath) + ")");
        return std::unexpected(cmd.program + ": " + os_error_text(program.error()));
    }

    // The folder: the requested one when it exists, else the child's HOME when that exists, else ours.
    std::optional<std::string> dir;
    if (cmd.cwd && !cmd.cwd->empty() && is_dir(*cmd.cwd)) {
        dir = cmd.cwd->string();
    } else if (auto it = index.find(std::string_view("HOME"));
               it != index.end() && !env[it->second].second.empty() && is_dir(env[it->second].second)) {
        dir = env[it->second].second;
    }

    // Everything the child touches is built before fork: it may not allocate afterwards.
    std::vector<std::string> env_strings;
    env_strings.reserve(env.size());
    for (auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings;
    argv_strings.push_back(cmd.program);
    for (auto& a : cmd.args) argv_strings.push_back(a);
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const char* exe = program->c_str();
    const char* cwd = dir ? dir->c_str() : nullptr;

    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) < 0) return std::unexpected(os_error_text(errno));

    // Signals stay blocked across fork so the child cannot run one of our handlers.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int slave = fd;
        if (slave <= 2) slave = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
        int err = 0;
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0) err = errno;
        if (!err) {
            for (int target = 0; target <= 2 && !err; ++target)
                if (::dup2(slave, target) < 0) err = errno;
        }
        if (!err) {
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            if (cwd && ::chdir(cwd) < 0) {
                // a folder that vanished since the check: start where we are
            }
            ::execve(exe, argv.data(), envp.data());
            err = errno;
        }
        [[maybe_unused]] auto n = ::write(err_pipe[1], &err, sizeof err);
        ::_exit(127);
    }
    int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(err_pipe[0]);
        return std::unexpected(os_error_text(fork_errno));
    }

    int child_err = 0;
    ssize_t n;
    while ((n = ::read(err_pipe[0], &child_err, sizeof child_err)) < 0 && errno == EINTR) {}
    ::close(err_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof child_err)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return std::unexpected(cmd.program + ": " + os_error_text(child_err));
    }

    auto w = std::make_shared<PtyChildWatch>();
    w->pid = pid;
    {
        std::lock_guard<std::mutex> l(end_->link->child_m);
        end_->link->child = w;
    }
    watch_child(w);
    return PtyChild(pid, std::move(w));
}

// --- PtyMaster ---------------------------------------------------------------------------------

PtyMaster::PtyMaster(std::unique_ptr<PtyEnd> end) : end_(std::move(end)) {}
PtyMaster::PtyMaster(PtyMaster&& o) noexcept : end_(std::move(o.end_)), writer_taken_(o.writer_taken_) {}
PtyMaster& PtyMaster::operator=(PtyMaster&& o) noexcept {
    if (this != &o) {
        release();
        end_ = std::move(o.end_);
        writer_taken_ = o.writer_taken_;
    }
    return *this;
}
PtyMaster::~PtyMaster() { release(); }

void PtyMaster::release() {
    if (!end_) return;
    end_->link->release();
    end_.reset();
}

namespace {

std::expected<std::unique_ptr<PtyEnd>, std::string> dup_end(const PtyEnd& end) {
    int fd = ::fcntl(end.fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return std::make_unique<PtyEnd>(fd, end.link);
}

}  // namespace

std::expected<PtyWriter, std::string> PtyMaster::take_writer() {
    if (!end_) return std::unexpected(std::string("Terminal already released"));
    if (writer_taken_) return std::unexpected(std::string("cannot take writer more than once"));
    auto end = dup_end(*end_);
    if (!end) return std::unexpected(end.error());
    writer_taken_ = true;
    return PtyWriter(std::move(*end));
}

std::expected<PtyReader, std::string> PtyMaster::clone_reader() {
    if (!end_) return std::unexpected(std::string("Terminal already released"));
    auto end = dup_end(*end_);
    if (!end) return std::unexpected(end.error());
    return PtyReader(std::move(*end));
}

std::expected<void, std::string> PtyMaster::resize(PtySize size) {
    if (!end_) return std::unexpected(std::string("Terminal already released"));
    winsize ws{size.rows, size.cols, size.pixel_width, size.pixel_height};
    if (::ioctl(end_->fd, TIOCSWINSZ, &ws) < 0) return std::unexpected(os_error_text(errno));
    return {};
}

// --- open_pty ----------------------------------------------------------------------------------

std::expected<PtyPair, std::string> open_pty(PtySize size) {
    auto link = std::make_shared<PtyLink>();
    if (link->stop_fd < 0) return std::unexpected(os_error_text(errno));
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return std::unexpected(os_error_text(errno));
    char name[128];
    if (::grantpt(master) < 0 || ::unlockpt(master) < 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        int e = errno;
        ::close(master);
        return std::unexpected(os_error_text(e));
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        int e = errno;
        ::close(master);
        return std::unexpected(os_error_text(e));
    }
    // Reads and writes wait in poll, next to the stop signal, never in the call itself.
    int flags = ::fcntl(master, F_GETFL);
    winsize ws{size.rows, size.cols, size.pixel_width, size.pixel_height};
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) < 0 || ::ioctl(master, TIOCSWINSZ, &ws) < 0) {
        int e = errno;
        ::close(master);
        ::close(slave);
        return std::unexpected(os_error_text(e));
    }
    return PtyPair{PtyMaster(std::make_unique<PtyEnd>(master, link)), PtySlave(std::make_unique<PtyEnd>(slave, link))};
}

}  // namespace moriv::platform
