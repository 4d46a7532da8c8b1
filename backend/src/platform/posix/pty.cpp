// Pseudo-terminals on POSIX: posix_openpt + the one child start (spawn.hpp), the child in its own
// session with the slave as its controlling terminal. Every descriptor made here is close-on-exec
// from birth, so children started by other threads never inherit a terminal end.
#include "platform/pty.hpp"

#include "platform/child_environment.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/spawn.hpp"
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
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
    std::optional<int> status;
    std::vector<std::function<void()>> on_exit;

    // Reaps the child if it has ended, and then runs what waits for that. True once it is reaped.
    bool try_reap() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> l(m);
            if (reaped) return true;
            int raw = 0;
            pid_t r = ::waitpid(pid, &raw, WNOHANG);
            if (r == 0 || (r < 0 && errno == EINTR)) return false;
            if (r == pid) status = child_exit_status(raw);
            reaped = true;  // or reaped by someone else (ECHILD): nothing is left to wait for
            calls.swap(on_exit);
        }
        for (auto& f : calls) f();
        return true;
    }
};

namespace {

namespace asio = boost::asio;

// How often a child is looked at when the kernel gives no pidfd to wait on.
constexpr std::chrono::milliseconds kReapTick{50};

void reap_by_ticks(asio::io_context& io, std::shared_ptr<PtyChildWatch> w) {
    auto timer = std::make_shared<asio::steady_timer>(io, kReapTick);
    timer->async_wait([&io, timer, w](const boost::system::error_code& ec) {
        if (!ec && !w->try_reap()) reap_by_ticks(io, w);
    });
}

void reap_when_readable(std::shared_ptr<asio::posix::stream_descriptor> pidfd, std::shared_ptr<PtyChildWatch> w) {
    pidfd->async_wait(asio::posix::stream_descriptor::wait_read, [pidfd, w](const boost::system::error_code& ec) {
        if (!ec && !w->try_reap()) reap_when_readable(pidfd, w);
    });
}

// The child is reaped by a wait on `io`, never by a thread of its own: a pidfd becomes readable
// when the child ends.
void watch_child(asio::io_context& io, std::shared_ptr<PtyChildWatch> w) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, w->pid, 0));
    if (fd >= 0) {
        auto pidfd = std::make_shared<asio::posix::stream_descriptor>(io);
        boost::system::error_code ec;
        pidfd->assign(fd, ec);
        if (!ec) {
            reap_when_readable(std::move(pidfd), std::move(w));
            return;
        }
        ::close(fd);
    }
    reap_by_ticks(io, std::move(w));
}

bool is_dir(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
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

std::expected<std::size_t, std::string> PtyWriter::write_now(std::string_view bytes) {
    if (!end_ || end_->link->released) return std::unexpected(std::string("Terminal closed"));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(end_->fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return std::unexpected(os_error_text(errno));
        break;
    }
    return done;
}

// --- PtyChild ----------------------------------------------------------------------------------

PtyChild::PtyChild(int pid, std::shared_ptr<PtyChildWatch> watch) : pid_(pid), watch_(std::move(watch)) {}
PtyChild::PtyChild(PtyChild&& o) noexcept : pid_(std::exchange(o.pid_, -1)), watch_(std::move(o.watch_)) {}
PtyChild& PtyChild::operator=(PtyChild&& o) noexcept {
    pid_ = std::exchange(o.pid_, -1);
    watch_ = std::move(o.watch_);
    return *this;
}
PtyChild::~PtyChild() = default;  // reaped by its wait on the io_context

bool PtyChild::exited() const {
    if (!watch_) return true;
    std::lock_guard<std::mutex> l(watch_->m);
    return watch_->reaped;
}

std::optional<int> PtyChild::exit_status() const {
    if (!watch_) return std::nullopt;
    std::lock_guard<std::mutex> l(watch_->m);
    return watch_->status;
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

std::expected<PtyChild, std::string> PtySlave::spawn(const PtyCommand& cmd, boost::asio::io_context& waits) {
    if (!end_) return std::unexpected(std::string("Terminal already released"));

    // The environment: the children's base, TERM for the emulator on the page, then the command's variables.
    EnvVars overrides;
    overrides.reserve(cmd.env.size() + 1);
    overrides.emplace_back("TERM", "xterm-256color");
    overrides.insert(overrides.end(), cmd.env.begin(), cmd.env.end());
    ChildPlan plan;
    plan.env = environment_with(overrides);

    auto program = resolve_child_program(cmd.program, plan.env);
    if (!program) {
        // A bare name that no folder holds: say where it was looked for.
        if (program.error() == ENOENT && !cmd.program.empty() && cmd.program.find('/') == std::string::npos)
            return std::unexpected(cmd.program + " was not found on PATH (" + std::string(child_search_path(plan.env)) +
                                   ")");
        return std::unexpected(cmd.program + ": " + os_error_text(program.error()));
    }
    plan.program = std::move(*program);
    plan.argv.push_back(cmd.program);
    plan.argv.insert(plan.argv.end(), cmd.args.begin(), cmd.args.end());

    // The folder: the requested one when it exists, else the child's HOME when that exists, else ours.
    if (cmd.cwd && !cmd.cwd->empty() && is_dir(*cmd.cwd)) {
        plan.cwd = cmd.cwd->string();
    } else {
        for (const auto& [name, value] : plan.env) {
            if (name != "HOME") continue;
            if (!value.empty() && is_dir(value)) plan.cwd = value;
            break;
        }
    }
    plan.stdio = {end_->fd, end_->fd, end_->fd};
    plan.controlling_terminal = true;

    auto pid = start_child(plan);
    if (!pid) {
        if (pid.error().step == ChildStartError::Step::Fork) return std::unexpected(os_error_text(pid.error().err));
        // The folder was there a moment ago; a child that cannot enter it does not start elsewhere.
        if (pid.error().step == ChildStartError::Step::Folder)
            return std::unexpected(cmd.program + ": " + *plan.cwd + ": " + os_error_text(pid.error().err));
        return std::unexpected(cmd.program + ": " + os_error_text(pid.error().err));
    }

    auto w = std::make_shared<PtyChildWatch>();
    w->pid = *pid;
    {
        std::lock_guard<std::mutex> l(end_->link->child_m);
        end_->link->child = w;
    }
    watch_child(waits, w);
    return PtyChild(*pid, std::move(w));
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
