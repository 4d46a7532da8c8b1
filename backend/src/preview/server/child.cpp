/*
 * Starts a command as the leader of its own process group, with its standard output and error on
 * pipes, and ends the whole group on request. spawn builds the pipes, attributes, environment and
 * arguments, then leaves a detached thread to reap the leader and set reaped_. Both stop methods
 * send SIGTERM to the group and SIGKILL after the grace time if any of it is left; stop does the
 * waiting on a thread, stop_and_wait in the caller.
 */
#include "preview/server/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace moriv::preview {

// Each descriptor has one owner: the old one is closed and the source is set to -1, so its
// destructor doesn't close the descriptor just taken over.
Pipe& Pipe::operator=(Pipe&& o) noexcept {
    if (this != &o) {
        if (fd >= 0) ::close(fd);
        fd = o.fd;
        o.fd = -1;
    }
    return *this;
}

Pipe::~Pipe() {
    if (fd >= 0) ::close(fd);
}

namespace {

// Whether any process of the group still exists (zombies included, until reaped).
bool group_alive(int pgid) { return ::kill(-pgid, 0) == 0 || errno == EPERM; }

// Entries in extra replace inherited ones of the same name, and the map keeps each name once.
// Splitting at the first equals sign keeps later ones in the value: OPTS=a=b gives OPTS and a=b.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        vars.insert_or_assign(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
    }
    for (const auto& [k, v] : extra) vars.insert_or_assign(k, v);
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

}  // namespace

std::expected<std::unique_ptr<ServerChild>, std::string> ServerChild::spawn(const SpawnRequest& request) {
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of every program started meanwhile. The dup2
    // actions below give the child copies on 1 and 2 without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(out[0]);
        ::close(out[1]);
        return std::unexpected(std::string(std::strerror(e)));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (request.cwd) posix_spawn_file_actions_addchdir_np(&fa, request.cwd->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 means a new group whose id is the child's own pid, which is why the stop methods can
    // signal -pid_ and reach its descendants in that group too.
    posix_spawnattr_setpgroup(&attr, 0);
    // The child starts with default signal handling, whatever this process ignores.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    // A blocked signal mask survives exec, so without this a SIGTERM blocked in the calling thread
    // would stay blocked in the child.
    posix_spawnattr_setsigmask(&attr, &none);
    // The attributes set above take effect only with their flags given here.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> env = child_environment(request.env);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_s;
    argv_s.push_back(request.command);
    for (const auto& a : request.args) argv_s.push_back(a);
    std::vector<char*> argv;
    // Pointers are collected only after argv_s is complete, since a growing vector moves its
    // strings. Both vectors of strings must outlive the spawn call.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, request.command.c_str(), &fa, &attr, argv.data(), envp.data());
    // Needed no more, whether the spawn worked or not. The parent's write ends go as well: while
    // they stayed open, a reader would never see end of file.
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return std::unexpected(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    }
    std::unique_ptr<ServerChild> child(new ServerChild());
    child->pid_ = pid;
    child->out_ = Pipe(out[0]);
    child->err_ = Pipe(err[0]);
    // The waiter reaps the group leader whenever it ends, stopped or not.
    std::thread([pid, reaped = child->reaped_] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Reached through the captured handle and not through the ServerChild, which may be gone
        // by the time the process ends.
        reaped->store(true);
    }).detach();
    return child;
}

// Closes the read ends but sends no signal; a group that should end must be stopped before.
ServerChild::~ServerChild() = default;

void ServerChild::stop(std::chrono::milliseconds grace) {
    // A pid of 0 must not reach kill, where it would address the caller's own group.
    if (pid_ <= 0) return;
    int pgid = pid_;
    ::kill(-pgid, SIGTERM);
    std::thread([pgid, grace] {
        auto end = std::chrono::steady_clock::now() + grace;
        while (std::chrono::steady_clock::now() < end && group_alive(pgid))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // With a grace of zero the loop above doesn't run, and SIGKILL follows at once if the
        // group still exists.
        if (group_alive(pgid)) ::kill(-pgid, SIGKILL);
    }).detach();
}

// Blocks for up to the grace time plus about a second for the reaping.
void ServerChild::stop_and_wait(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    int pgid = pid_;
    ::kill(-pgid, SIGTERM);
    auto end = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < end && group_alive(pgid))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (group_alive(pgid)) ::kill(-pgid, SIGKILL);
    // The waiter reaps the leader; give it a moment so no zombie outlives the stop.
    auto reap_end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!reaped_->load() && std::chrono::steady_clock::now() < reap_end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace moriv::preview
