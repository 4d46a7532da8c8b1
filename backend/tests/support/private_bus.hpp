/*
 * Starts a program with its input and output on pipes, and uses that to run a `dbus-daemon` whose
 * configuration and socket live in a temporary folder. The bus is up by the time its constructor
 * returns, because the constructor waits for the address line the daemon prints. The folder
 * outlives the daemon process, which is killed first on destruction.
 */
#pragma once
// A D-Bus session bus of the test's own (no service activation, so nothing else on the machine
// is started or reached), and child processes read line by line with bounded waits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace moriv::test {

// A started program with its standard input and output on pipes; killed when dropped.
class LineChild {
public:
    LineChild(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of other spawned programs. A stray copy of the
        // write end of `in` would keep the child from seeing end of input after `close_input`.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The duplicates on 0 and 1 do not inherit close-on-exec, so they are the only pipe ends
        // the child keeps. Standard error stays shared with the test.
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // These arrays point into the strings of `args` and `env`, which outlive the spawn call.
        // Both lists need a closing null pointer, and `args` must hold at least the program name.
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int rc = posix_spawnp(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    }
    ~LineChild() {
        close_input();
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The next line without its newline; none when the output ends or `limit` passes first.
    std::optional<std::string> next_line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // One deadline covers the whole call, so output trickling in without a newline cannot
        // extend the wait.
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // One read may bring several lines. The rest stays in `buffer_` and is handed out by
            // later calls before the pipe is polled again.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buf[4096];
            auto n = ::read(out_, buf, sizeof buf);
            // At end of output, an unfinished last line is not returned.
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // The exit status once the program ends by itself within `limit`; none otherwise.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process is reaped and its number may be reused, so the destructor must no
                // longer signal it.
                pid_ = -1;
                // Death by a signal is told apart as in a shell: SIGKILL, number 9, gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

class PrivateBus {
public:
    PrivateBus() {
        // The stream is a temporary, so the file is closed and complete before the daemon starts
        // and reads it.
        std::ofstream(dir_ / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:dir=" << dir_.str()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>";
        std::vector<std::string> env;
        if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
        // With `--nofork` the daemon stays the direct child that `LineChild` can kill, and
        // descriptor 1 is the pipe read below.
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                                                 "--nofork", "--print-address=1"},
                        env);
        auto line = daemon_->next_line();
        if (!line || line->empty()) throw std::runtime_error("the bus printed no address");
        address_ = *line;
    }

    const std::string& address() const { return address_; }

private:
    // Declared before `daemon_` so that it is destroyed after it.
    TempDir dir_;
    std::optional<LineChild> daemon_;
    std::string address_;
};

}  // namespace moriv::test
