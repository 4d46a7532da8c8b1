// Channel benchmarks against a loopback sshd started here, each against OpenSSH doing the same in
// the same run, rounds interleaved (not part of the tests' pass/fail):
//   1. remote terminal throughput: the remote side writes 64 MiB (`cat` of a file, output
//      post-processing off) to the end of the last "pty-output", against `ssh host cat file`, and
//      beside it `ssh -tt` and the same `cat` through a local pty with no SSH at all;
//   2. forwarded TCP throughput: 64 MiB from a loopback source through ssh_start_forward, against
//      an OpenSSH `-L` forward to the same source;
//   3. remote read_file of 1 MiB on an open connection, against one `get` more in an `sftp` batch
//      (the batch of 11 gets less the batch of 1, over 10: the session's set-up left out);
//   4. remote write_file of 1 MiB the same way, against one `put` more in an `sftp` batch.
//
//   bench_ssh_channels [rounds] [terminal|forward|files]    (default 5 rounds, every part)
#include <pty.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "db/database.hpp"
#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "lib/command.hpp"
#include "platform/utf8.hpp"
#include "ssh/commands.hpp"
#include "ssh/connection.hpp"
#include "ssh/servers.hpp"
#include "ssh/state.hpp"

using namespace moriv;
using namespace moriv::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kStream = 64u << 20;
constexpr std::size_t kFile = 1u << 20;
const std::string kMarker = "__BENCH_END__";

double secs_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Counts terminal output bytes and notices the end marker, without keeping the text. Each piece is
// acknowledged as it comes, as a page that keeps up does: a terminal whose output nobody takes is
// held at its window and would never reach the marker.
struct Output : EventSink {
    std::function<void(const std::string& id, std::size_t units)> ack;
    std::mutex m;
    std::condition_variable cv;
    std::size_t bytes = 0;
    std::size_t events = 0;
    std::string tail;
    bool done = false;
    std::string seen;  // the first output, for a report when the shell does not answer
    void emit(std::string_view name, Json payload) override {
        if (name != "pty-output") {
            std::lock_guard l(m);
            seen += "[" + std::string(name) + " " + payload.dump() + "]";
            return;
        }
        const auto& data = payload["data"].get_ref<const std::string&>();
        if (ack) ack(payload["id"].get_ref<const std::string&>(), platform::utf16_length(data));
        std::lock_guard l(m);
        bytes += data.size();
        ++events;
        if (seen.size() < 2000) seen += data.substr(0, 2000);
        tail += data.substr(data.size() > 64 ? data.size() - 64 : 0);
        if (tail.size() > 128) tail.erase(0, tail.size() - 64);
        if (tail.find(kMarker) != std::string::npos) {
            done = true;
            cv.notify_all();
        }
    }
    void reset() {
        std::lock_guard l(m);
        bytes = events = 0;
        tail.clear();
        done = false;
    }
    bool wait(std::chrono::seconds bound) {
        std::unique_lock l(m);
        return cv.wait_for(l, bound, [&] { return done; });
    }
};

struct App {
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::shared_ptr<Output> out = std::make_shared<Output>();
    std::unique_ptr<CommandRegistry> registry;
    explicit App(std::shared_ptr<DbState> db) {
        states->manage(db);
        states->manage(std::make_shared<SshManager>());
        states->manage(std::make_shared<SshTerminalState>());
        states->manage(std::make_shared<PortForwardState>());
        states->manage(std::make_shared<WatcherState>());
        registry = std::make_unique<CommandRegistry>(states, AppHandle{out}, inline_executors());
        register_ssh_commands(*registry);
        register_filesystem_commands(*registry);
        out->ack = [this](const std::string& id, std::size_t units) {
            call("ssh_ack_output", {{"id", id}, {"length", units}});
        };
    }
    Answer call(const std::string& name, Json args) {
        Answer got = std::unexpected(std::string("no answer"));
        registry->dispatch(name, std::move(args), [&](Answer a) { got = std::move(a); });
        return got;
    }
};

// A loopback source that writes `bytes` to each client and closes; serves `clients` clients.
struct Source {
    std::uint16_t port = 0;
    int fd = -1;
    std::thread t;
    Source(std::size_t bytes, int clients) {
        fd = listen_loopback(port);
        t = std::thread([this, bytes, clients] {
            std::vector<char> block(256 * 1024, 'x');
            for (int i = 0; i < clients; ++i) {
                int c = ::accept(fd, nullptr, nullptr);
                if (c < 0) return;
                std::size_t left = bytes;
                while (left > 0) {
                    ssize_t n = ::write(c, block.data(), std::min(left, block.size()));
                    if (n <= 0) break;
                    left -= static_cast<std::size_t>(n);
                }
                ::close(c);
            }
        });
    }
    ~Source() {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        if (t.joinable()) t.join();
    }
};

// Reads everything a connection to `port` delivers; the byte count, or 0 on failure.
std::size_t drain(std::uint16_t port) {
    int fd = connect_loopback(port);
    if (fd < 0) return 0;
    std::vector<char> buf(256 * 1024);
    std::size_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return total;
}

// Starts a program with its output discarded; its pid.
pid_t spawn(std::vector<std::string> argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    return pid;
}

// Text without the marker's underscores: the file the terminal and `ssh cat` send.
std::string text_of(std::size_t size) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    std::mt19937 rng(7);
    std::string s(size, 'a');
    for (std::size_t i = 0; i < size; ++i) s[i] = (i % 77 == 76) ? '\n' : alphabet[rng() % 64];
    return s;
}

// CPU seconds (user + system) of one /proc stat file; of the threads named `comm` when given.
double stat_cpu(const std::filesystem::path& stat, const std::string& comm = {}) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return 0;
    if (!comm.empty() && text.substr(open + 1, close - open - 1) != comm) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);  // utime, stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
// The app's side of every channel: the SSH runtime's threads in this process.
double app_cpu() {
    double total = 0;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
        total += stat_cpu(t.path() / "stat", "moriv-work");
    return total;
}
// Waited-for children (the OpenSSH programs run to their end).
double children_cpu() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}
// CPU per MiB is steadier than MiB/s on a shared machine: other load slows both, but costs
// neither any cycles of its own.
void cpu_line(const char* label, double ours, double theirs, const char* peer) {
    std::printf("  %-34s ours %9.2f ms   %-7s %9.2f ms   ratio %.2f\n", label, ours, peer, theirs,
                theirs > 0 ? ours / theirs : 0.0);
}

// MiB/s of `cat file` read through a local pseudo-terminal (no echo, no output post-processing),
// as fast as this process reads: what a pty alone carries here, with no SSH on either side.
double local_pty_rate(const std::string& file) {
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return 0;
    if (pid == 0) {
        termios t{};
        ::tcgetattr(0, &t);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSANOW, &t);
        ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto t0 = Clock::now();
    std::vector<char> buf(64 * 1024);
    std::size_t total = 0;
    for (;;) {
        ssize_t n = ::read(master, buf.data(), buf.size());
        if (n <= 0) break;  // EIO once cat has gone
        total += static_cast<std::size_t>(n);
    }
    double s = secs_since(t0);
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return static_cast<double>(total) / (1024.0 * 1024.0) / s;
}

void line(const char* label, double ours, double theirs, const char* unit, const char* target) {
    std::printf("  %-34s ours %9.1f %s   OpenSSH %9.1f %s   ratio %.2f  %s\n", label, ours, unit, theirs, unit,
                theirs > 0 ? ours / theirs : 0.0, target);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    auto part = [&](const char* name) { return only.empty() || only == name; };
    spdlog::set_level(spdlog::level::warn);
    // The source writes to clients that may have gone (the readiness probe); figures go out as taken.
    ::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TempDir home("moriv-bench-ssh");
    ::setenv("HOME", home.path().c_str(), 1);
    auto key = make_key(home / "keys" / "id_ed25519", "ed25519");
    Sshd server({key.public_line()});
    const auto known = home / ".ssh" / "known_hosts";
    write_file(known, server.known_hosts_line() + "\n");
    auto db = db::init_at(home / "moriv");
    if (!db) {
        std::cerr << db.error().display() << "\n";
        return 1;
    }
    App app(*db);
    Json config{{"id", "c"},
                {"name", "c"},
                {"host", "127.0.0.1"},
                {"port", server.port()},
                {"username", current_user()},
                {"authMethod", "key"},
                {"privateKeyPath", key.path.string()}};
    if (auto a = app.call("ssh_connect", {{"config", config}}); !a) {
        std::cerr << "ssh_connect failed: " << a.error() << "\n";
        return 1;
    }
    const std::vector<std::string> ssh_base{"ssh",
                                            "-o",
                                            "BatchMode=yes",
                                            "-o",
                                            "StrictHostKeyChecking=yes",
                                            "-o",
                                            "UserKnownHostsFile=" + known.string(),
                                            "-o",
                                            "IdentitiesOnly=yes",
                                            "-F",
                                            "/dev/null",
                                            "-i",
                                            key.path.string(),
                                            "-p",
                                            std::to_string(server.port())};
    const std::string target = current_user() + "@127.0.0.1";
    auto ssh_argv = [&](std::vector<std::string> extra) {
        auto a = ssh_base;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const double mib = 1024.0 * 1024.0;
    std::printf("== machine: %ld cores; %d rounds, interleaved; medians\n", ::sysconf(_SC_NPROCESSORS_ONLN), rounds);

    // 1. Remote terminal throughput.
    if (part("terminal")) {
        const auto stream_file = home / "stream.txt";
        write_file(stream_file, text_of(kStream));
        auto term = app.call("ssh_spawn_terminal", {{"connectionId", "c"}, {"cols", 200}, {"rows", 50}});
        if (!term) {
            std::cerr << "ssh_spawn_terminal failed: " << term.error() << "\n";
            return 1;
        }
        const std::string id = term->get<std::string>();
        auto type = [&](const std::string& text) { app.call("ssh_write", {{"id", id}, {"data", text}}); };
        // No echo and no output post-processing: the terminal carries the file's bytes as they are.
        // The login shell reads the account's start-up files first, slow on a loaded machine.
        app.out->reset();
        type("stty -echo -opost; printf '__BENCH_''END__'\r");
        if (!app.out->wait(std::chrono::seconds(120))) {
            std::lock_guard l(app.out->m);
            std::cerr << "the remote shell did not answer; it said: " << app.out->seen << "\n";
            return 1;
        }
        std::vector<double> term_ours, term_theirs, term_tty, term_local, cpu_ours, cpu_theirs, cpu_tty;
        std::size_t events = 0, bytes = 0;
        for (int i = 0; i < rounds; ++i) {
            app.out->reset();
            double cpu0 = app_cpu();
            auto t0 = Clock::now();
            type("cat '" + stream_file.string() + "'; printf '__BENCH_''END__'\r");
            if (!app.out->wait(std::chrono::seconds(120))) {
                std::lock_guard l(app.out->m);
                std::cerr << "the terminal's output did not end: " << app.out->bytes << " bytes came, ending "
                          << app.out->tail << "\n";
                return 1;
            }
            double s = secs_since(t0);
            {
                std::lock_guard l(app.out->m);
                events = app.out->events;
                bytes = app.out->bytes;
            }
            term_ours.push_back(static_cast<double>(bytes) / mib / s);
            cpu_ours.push_back((app_cpu() - cpu0) * 1000 / (static_cast<double>(bytes) / mib));
            cpu0 = children_cpu();
            t0 = Clock::now();
            int rc = run(ssh_argv({target, "cat '" + stream_file.string() + "'"}));
            double st = secs_since(t0);
            cpu_theirs.push_back((children_cpu() - cpu0) * 1000 / (static_cast<double>(kStream) / mib));
            if (rc != 0) {
                std::cerr << "ssh cat exited with " << rc << "\n";
                return 1;
            }
            term_theirs.push_back(static_cast<double>(kStream) / mib / st);
            // The same through a pseudo-terminal on the server, as ours goes: what the server's side
            // of a terminal allows on this machine.
            cpu0 = children_cpu();
            t0 = Clock::now();
            rc = run(ssh_argv({"-tt", target, "stty -opost; cat '" + stream_file.string() + "'"}));
            st = secs_since(t0);
            cpu_tty.push_back((children_cpu() - cpu0) * 1000 / (static_cast<double>(kStream) / mib));
            if (rc != 0) {
                std::cerr << "ssh -tt cat exited with " << rc << "\n";
                return 1;
            }
            term_tty.push_back(static_cast<double>(kStream) / mib / st);
            term_local.push_back(local_pty_rate(stream_file.string()));
        }
        app.call("ssh_close_terminal", {{"id", id}});
        std::printf("1. remote terminal, remote side writes 64 MiB (%zu bytes in %zu \"pty-output\" events)\n", bytes,
                    events);
        line("throughput (MiB/s)", median(term_ours), median(term_theirs), "", "(target >= 0.8)");
        line("against `ssh -tt` (a server pty)", median(term_ours), median(term_tty), "", "");
        std::printf("  %-34s %9.1f MiB/s (no SSH: the bound a server pty sets)\n", "a local pty alone, `cat` read here",
                    median(term_local));
        cpu_line("client CPU per MiB, against `ssh`", median(cpu_ours), median(cpu_theirs), "ssh");
        cpu_line("the same against `ssh -tt`", median(cpu_ours), median(cpu_tty), "ssh -tt");
    }

    // 2. Forwarded TCP throughput.
    if (part("forward")) {
        Source source(kStream, 2 * rounds + 2);
        const auto ours_port = free_port();
        auto fwd = app.call("ssh_start_forward", {{"connectionId", "c"},
                                                  {"localPort", ours_port},
                                                  {"remoteHost", "127.0.0.1"},
                                                  {"remotePort", source.port}});
        if (!fwd) {
            std::cerr << "ssh_start_forward failed: " << fwd.error() << "\n";
            return 1;
        }
        const auto theirs_port = free_port();
        pid_t forwarder =
            spawn(ssh_argv({"-N", "-o", "ExitOnForwardFailure=yes", "-L",
                            std::to_string(theirs_port) + ":127.0.0.1:" + std::to_string(source.port), target}));
        auto until = Clock::now() + std::chrono::seconds(20);
        int probe = -1;
        while (Clock::now() < until && (probe = connect_loopback(theirs_port)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (probe < 0) {
            std::cerr << "the OpenSSH forward did not come up\n";
            return 1;
        }
        ::close(probe);  // the source serves this probe too: it counts in the clients above
        std::vector<double> ours, theirs, cpu_ours, cpu_theirs;
        const auto forwarder_stat = std::filesystem::path("/proc") / std::to_string(forwarder) / "stat";
        // One warm-up each, then the rounds.
        drain(ours_port);
        for (int i = 0; i < rounds; ++i) {
            double cpu0 = app_cpu();
            auto t0 = Clock::now();
            std::size_t n = drain(ours_port);
            ours.push_back(static_cast<double>(n) / mib / secs_since(t0));
            cpu_ours.push_back((app_cpu() - cpu0) * 1000 / (static_cast<double>(n) / mib));
            if (n != kStream) std::fprintf(stderr, "our forward delivered %zu bytes\n", n);
            cpu0 = stat_cpu(forwarder_stat);
            t0 = Clock::now();
            n = drain(theirs_port);
            theirs.push_back(static_cast<double>(n) / mib / secs_since(t0));
            cpu_theirs.push_back((stat_cpu(forwarder_stat) - cpu0) * 1000 / (static_cast<double>(n) / mib));
            if (n != kStream) std::fprintf(stderr, "the OpenSSH forward delivered %zu bytes\n", n);
        }
        ::kill(forwarder, SIGTERM);
        ::waitpid(forwarder, nullptr, 0);
        app.call("ssh_stop_forward", {{"forwardId", fwd->get<std::string>()}});
        std::printf("2. forwarded TCP, 64 MiB from a loopback source\n");
        line("throughput (MiB/s)", median(ours), median(theirs), "", "(target >= 0.7)");
        cpu_line("client CPU per MiB", median(cpu_ours), median(cpu_theirs), "ssh");
    }

    // 3. Remote read_file of 1 MiB.
    if (part("files")) {
        const auto file = home / "one-mib.txt";
        write_file(file, text_of(kFile));
        const auto got = home / "got";
        auto batch = [&](int gets) {
            auto b = home / ("batch-" + std::to_string(gets));
            std::string text;
            for (int i = 0; i < gets; ++i) text += "get " + file.string() + " " + got.string() + "\n";
            write_file(b, text);
            return b.string();
        };
        const auto one = batch(1), eleven = batch(11);
        auto sftp = [&](const std::string& b) {
            std::vector<std::string> a{"sftp", "-q", "-b", b, "-P", std::to_string(server.port())};
            for (std::size_t i = 1; i < ssh_base.size() - 2; ++i) a.push_back(ssh_base[i]);  // the -o, -F, -i options
            a.push_back(target);
            auto t0 = Clock::now();
            int rc = run(a);
            return rc == 0 ? secs_since(t0) : -1.0;
        };
        // Each sftp pair beside the call of ours just before it: the ratio of one moment.
        std::vector<double> ours, theirs, whole, pairs;
        app.call("read_file", {{"path", file.string()}, {"connectionId", "c"}});  // the SFTP session opens here
        for (int i = 0; i < rounds * 4; ++i) {
            auto t0 = Clock::now();
            auto a = app.call("read_file", {{"path", file.string()}, {"connectionId", "c"}});
            double s = secs_since(t0);
            if (!a || a->get_ref<const std::string&>().size() != kFile) {
                std::cerr << "read_file failed: " << (a ? "short" : a.error()) << "\n";
                return 1;
            }
            ours.push_back(s * 1000);
            if (i % 4 == 0) {
                double t1 = sftp(one), t11 = sftp(eleven);
                if (t1 < 0 || t11 < 0) {
                    std::cerr << "sftp failed\n";
                    return 1;
                }
                theirs.push_back((t11 - t1) / 10 * 1000);
                whole.push_back(t1 * 1000);
                pairs.push_back(ours.back() / theirs.back());
                // The sftp figure leaves its cold start out (the batch of one is taken off); the
                // call of ours right after the two batches is cold too and is left out the same way.
                app.call("read_file", {{"path", file.string()}, {"connectionId", "c"}});
            }
        }
        std::printf("3. remote read_file of 1 MiB on an open connection (sftp: one get more in a batch)\n");
        line("time per file (ms)", median(ours), median(theirs), "", "(ratio = ours / sftp, target <= 1.2)");
        std::printf("  %-34s each pair's ratio: median %.2f of %zu\n", "", median(pairs), pairs.size());
        std::printf("  %-34s sftp batch of one get, with its session set-up: %.1f ms\n", "", median(whole));

        // 4. The same file written: write_file against one `put` more in a batch.
        const auto put_to = home / "put-to.txt";
        const auto written = home / "written.txt";
        auto put_batch = [&](int puts) {
            auto b = home / ("put-batch-" + std::to_string(puts));
            std::string text;
            for (int i = 0; i < puts; ++i) text += "put " + file.string() + " " + put_to.string() + "\n";
            write_file(b, text);
            return b.string();
        };
        const auto put_one = put_batch(1), put_eleven = put_batch(11);
        const std::string content = text_of(kFile);
        std::vector<double> w_ours, w_theirs, w_pairs;
        // The first write on the connection is not measured, as the first read is not.
        app.call("write_file", {{"path", written.string()}, {"content", content}, {"connectionId", "c"}});
        for (int i = 0; i < rounds * 4; ++i) {
            auto t0 = Clock::now();
            auto a = app.call("write_file", {{"path", written.string()}, {"content", content}, {"connectionId", "c"}});
            double s = secs_since(t0);
            if (!a) {
                std::cerr << "write_file failed: " << a.error() << "\n";
                return 1;
            }
            w_ours.push_back(s * 1000);
            if (i % 4 == 0) {
                double t1 = sftp(put_one), t11 = sftp(put_eleven);
                if (t1 < 0 || t11 < 0) {
                    std::cerr << "sftp put failed\n";
                    return 1;
                }
                w_theirs.push_back((t11 - t1) / 10 * 1000);
                w_pairs.push_back(w_ours.back() / w_theirs.back());
                app.call("write_file", {{"path", written.string()}, {"content", content}, {"connectionId", "c"}});
            }
        }
        if (moriv::test::read_file(written) != content) {
            std::cerr << "write_file wrote something else\n";
            return 1;
        }
        std::printf("4. remote write_file of 1 MiB on an open connection (sftp: one put more in a batch)\n");
        line("time per file (ms)", median(w_ours), median(w_theirs), "", "(ratio = ours / sftp, target <= 1.2)");
        std::printf("  %-34s each pair's ratio: median %.2f of %zu\n", "", median(w_pairs), w_pairs.size());
    }
    app.call("ssh_disconnect", {{"connectionId", "c"}});
    return 0;
}
