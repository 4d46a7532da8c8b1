#include "platform/posix/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace moriv::platform {

namespace {

using Step = ChildStartError::Step;

// What the child writes back when it cannot go on: the step and its errno.
struct Report {
    int step;
    int err;
};

// From here to the exec only async-signal-safe calls: no allocation, no lock.
[[noreturn]] void report_and_exit(int report, Step step, int err) {
    Report r{static_cast<int>(step), err};
    while (::write(report, &r, sizeof r) < 0 && errno == EINTR) {}
    ::_exit(127);
}

[[noreturn]] void run_child(const ChildPlan& plan, int report, const char* const* argv, const char* const* envp) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::setsid() < 0) report_and_exit(report, Step::Session, errno);
    // Each source off 0..2 first, so one dup2 never overwrites the source of another.
    std::array<int, 3> from = plan.stdio;
    for (int& fd : from)
        if (fd <= 2 && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) report_and_exit(report, Step::Streams, errno);
    if (plan.controlling_terminal && ::ioctl(from[0], TIOCSCTTY, 0) < 0) report_and_exit(report, Step::Terminal, errno);
    for (int target = 0; target <= 2; ++target)
        if (::dup2(from[target], target) < 0) report_and_exit(report, Step::Streams, errno);
    // Whatever another part of the program opened without close-on-exec stays out of the child.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (plan.cwd && ::chdir(plan.cwd->c_str()) < 0) report_and_exit(report, Step::Folder, errno);
    ::execve(plan.program.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    report_and_exit(report, Step::Exec, errno);
}

}  // namespace

std::string_view child_search_path(const EnvVars& env) {
    for (const auto& [name, value] : env)
        if (name == "PATH") return value;
    return kDefaultSearchPath;
}

std::expected<std::string, int> resolve_child_program(std::string_view program, const EnvVars& env) {
    if (program.empty()) return std::unexpected(ENOENT);
    if (program.find('/') != std::string_view::npos) return std::string(program);
    auto found = search_path(program, child_search_path(env));
    if (!found) return std::unexpected(found.error());
    return found->string();
}

int child_exit_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return raw;
}

int wait_for_child(int pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR) return -1;
    return child_exit_status(raw);
}

std::expected<int, ChildStartError> start_child(const ChildPlan& plan) {
    auto failed = [](int err) { return std::unexpected(ChildStartError{Step::Fork, err}); };
    for (int fd : plan.stdio)
        if (fd < 0) return failed(EBADF);
    if (plan.argv.empty()) return failed(EINVAL);

    // Everything the child touches is built before fork: it may not allocate afterwards.
    std::vector<const char*> argv;
    argv.reserve(plan.argv.size() + 1);
    for (const auto& a : plan.argv) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    env_strings.reserve(plan.env.size());
    for (const auto& [name, value] : plan.env) env_strings.push_back(name + "=" + value);
    std::vector<const char*> envp;
    envp.reserve(env_strings.size() + 1);
    for (const auto& e : env_strings) envp.push_back(e.c_str());
    envp.push_back(nullptr);

    // The child's errno comes back through this pipe; it closes by itself at a successful exec.
    // Both ends stay off 0..2, where the child's streams go.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) < 0) return failed(errno);
    for (int& fd : report) {
        if (fd > 2) continue;
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        int e = errno;
        ::close(fd);
        fd = moved;
        if (moved < 0) {
            for (int other : report)
                if (other >= 0) ::close(other);
            return failed(e);
        }
    }

    // Signals stay blocked across fork so the child cannot run one of our handlers.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) run_child(plan, report[1], argv.data(), envp.data());
    int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return failed(fork_errno);
    }

    // The whole report, or nothing once the exec closed the pipe; a signal may cut a read short.
    Report r{};
    std::size_t got = 0;
    while (got < sizeof r) {
        ssize_t n = ::read(report[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(report[0]);
    if (got == sizeof r) {
        wait_for_child(pid);
        return std::unexpected(ChildStartError{static_cast<Step>(r.step), r.err});
    }
    return pid;
}

}  // namespace moriv::platform
