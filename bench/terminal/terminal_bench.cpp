// Terminal output: a child writes N bytes (default 256 MiB) into its terminal; the back end's
// reader-to-event pipeline (spawn_terminal, events counted by a sink, no web view) is timed against
// a bare blocking read loop on a pseudo-terminal fed by the same child in the same run. Then the
// keystroke echo: write_to_pty of one byte to a raw-mode `cat` until its "pty-output". The same
// output read as bytes (open_output_stream, the page's binary path) is timed beside them, and
// each run also prints this process's CPU time (children excluded), which a busy machine moves
// less than the wall clock.
//
//   bench_terminal [MiB] [runs] [keystrokes] [paths]      (defaults 256 3 1000 bes)
//
// `paths` picks the runs: b (bare), e (events), s (stream); one alone is for `perf stat`. Each run
// also prints this process's context switches (voluntary+involuntary).
//
// Prints figures only; never fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "chat/chat.hpp"
#include "lib/byte_stream.hpp"
#include "lib/command.hpp"
#include "terminal/commands.hpp"
#include "terminal/manager.hpp"
#include "terminal/output.hpp"

using namespace moriv;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// CPU seconds of this process so far, its threads together, children excluded.
double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// Counts output bytes and wakes a waiter for what it waits for (the end, or the next output while
// echoes are timed); keeps nothing. Takes each output at once, as a page that keeps up does, so the
// terminal's flow control never holds the reader. A wake of the waiting main thread on every
// event was the bench's own cost, not the pipeline's (the app's event hub wakes its main loop once
// per drained batch), and on two pinned cores it took turns from the child and the reader.
class CountingSink : public EventSink {
public:
    TerminalState* terminals = nullptr;

    void emit(std::string_view event, Json payload) override {
        if (event == "pty-output" && terminals) {
            const auto& data = payload["data"].get_ref<const std::string&>();
            ack_pty_output(payload["id"].get<std::string>(), utf16_length(data), *terminals);
        }
        std::lock_guard<std::mutex> l(m_);
        bool wake = false;
        if (event == "pty-output") {
            bytes_ += payload["data"].get_ref<const std::string&>().size();
            ++outputs_;
            wake = output_waiters_ > 0;
        } else if (event == "pty-exit") {
            exited_ = true;
            wake = true;
        }
        if (wake) cv_.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> l(m_);
        bytes_ = outputs_ = 0;
        exited_ = false;
    }
    bool wait_exit(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return exited_; });
    }
    // Waits until more than `seen` output events have come; answers their count.
    std::size_t wait_outputs(std::size_t seen, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> l(m_);
        ++output_waiters_;
        cv_.wait_for(l, limit, [&] { return outputs_ > seen; });
        --output_waiters_;
        return outputs_;
    }
    std::size_t bytes() {
        std::lock_guard<std::mutex> l(m_);
        return bytes_;
    }
    std::size_t outputs() {
        std::lock_guard<std::mutex> l(m_);
        return outputs_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t bytes_ = 0, outputs_ = 0;
    int output_waiters_ = 0;
    bool exited_ = false;
};

// The child: raw mode (no output processing, so byte counts are exact), then N bytes of text.
std::filesystem::path writer_script(const std::filesystem::path& dir, std::size_t bytes,
                                    const char* name = "flood.sh") {
    auto p = dir / name;
    std::ofstream(p) << "#!/bin/sh\nstty raw -echo\n"
                     << "yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c " << bytes << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
}

// Baseline: a pseudo-terminal opened and read by hand, blocking reads of the same 4096 bytes.
// Answers the seconds from the start of the child to the end of its output, and the byte count.
std::pair<double, std::size_t> bare_run(const std::filesystem::path& script) {
    auto t0 = Clock::now();
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0) return {0, 0};
    char name[128];
    ::ptsname_r(master, name, sizeof name);
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);  // ignored here, and an ignored signal survives exec
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::execl(script.c_str(), script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    std::vector<char> buf(kReadBufferSize);
    std::size_t total = 0;
    while (true) {
        ssize_t n = ::read(master, buf.data(), buf.size());
        if (n > 0) total += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO: the child side is gone
    }
    double t = seconds_since(t0);
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return {t, total};
}

struct App {
    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> reg;
    App() {
        auto terminals = std::make_shared<TerminalState>();
        sink->terminals = terminals.get();
        states->manage(terminals);
        states->manage(std::make_shared<ChatState>());
        reg = std::make_unique<CommandRegistry>(states, AppHandle(sink), inline_executors());
        register_terminal_commands(*reg);
    }
    Answer call(const std::string& name, Json args) {
        std::optional<Answer> got;
        reg->dispatch(name, std::move(args), [&](Answer a) { got = std::move(a); });
        return got.value_or(std::unexpected(std::string("no answer")));
    }
};

// The same output read as bytes: the stream is opened as soon as the terminal is there (what came
// before it as events counts too) and read by a thread woken by its writer, taking each read at
// once as the page does.
std::pair<double, std::size_t> stream_run(App& app, const std::filesystem::path& script) {
    app.sink->reset();
    auto t0 = Clock::now();
    auto id = app.call("spawn_terminal", Json{{"command", script.string()}});
    if (!id) return {0, 0};
    auto& terminals = app.states->get<TerminalState>();
    auto stream = open_output_stream(terminals, id->get<std::string>());
    std::size_t streamed = 0;
    if (stream) {
        // Shared with the wake, which may still run on the reader thread after the end is read.
        struct Wake {
            std::mutex m;
            std::condition_variable cv;
            bool woken = false;
        };
        auto w = std::make_shared<Wake>();
        stream->set_wake([w] {
            std::lock_guard<std::mutex> l(w->m);
            w->woken = true;
            w->cv.notify_one();
        });
        std::vector<char> buf(64 << 10);
        bool head = true;
        while (true) {
            auto r = stream->read(buf.data(), buf.size());
            if (r.status == ByteStream::Status::Ended) break;
            if (r.status == ByteStream::Status::Empty) {
                std::unique_lock<std::mutex> l(w->m);
                w->cv.wait(l, [&] { return w->woken; });
                w->woken = false;
                continue;
            }
            std::size_t skip = 0;
            if (head) {
                auto* nl = static_cast<char*>(std::memchr(buf.data(), '\n', r.size));
                if (nl) {
                    skip = static_cast<std::size_t>(nl - buf.data()) + 1;
                    head = false;
                }
            }
            ack_pty_output(id->get<std::string>(), r.size - skip, terminals);
            streamed += r.size - skip;
        }
        stream->abandon();
    }
    if (!app.sink->wait_exit(std::chrono::seconds(300))) std::printf("no pty-exit within 300 s\n");
    double t = seconds_since(t0);
    app.call("close_terminal", Json{{"id", *id}});
    return {t, app.sink->bytes() + streamed};
}

std::pair<double, std::size_t> pipeline_run(App& app, const std::filesystem::path& script) {
    app.sink->reset();
    auto t0 = Clock::now();
    auto id = app.call("spawn_terminal", Json{{"command", script.string()}});
    if (!id) {
        std::printf("spawn failed: %s\n", id.error().c_str());
        return {0, 0};
    }
    if (!app.sink->wait_exit(std::chrono::seconds(300))) std::printf("no pty-exit within 300 s\n");
    double t = seconds_since(t0);
    app.call("close_terminal", Json{{"id", *id}});
    return {t, app.sink->bytes()};
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    int keys = argc > 3 ? std::atoi(argv[3]) : 1000;
    // Which paths run: b(are), e(vents), s(tream); one alone lets `perf stat` count its switches.
    std::string paths = argc > 4 ? argv[4] : "bes";
    std::size_t bytes = mib << 20;

    auto dir = std::filesystem::temp_directory_path() / ("moriv-bench-term-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto script = writer_script(dir, bytes);
    App app;

    enum Path { Bare, Events, Stream };
    std::vector<Path> order;
    for (char c : paths) {
        if (c == 'b') order.push_back(Bare);
        if (c == 'e') order.push_back(Events);
        if (c == 's') order.push_back(Stream);
    }
    const char* names[] = {"bare", "pipeline", "stream"};
    auto run_path = [&](Path p, const std::filesystem::path& s) {
        if (p == Bare) return bare_run(s);
        if (p == Events) return pipeline_run(app, s);
        return stream_run(app, s);
    };
    // One small unmeasured run of each path first: the first spawn, thread and page faults of
    // each are not the flood's cost.
    auto warm = writer_script(dir, 4u << 20, "warm.sh");
    for (Path p : order) run_path(p, warm);

    // Rounds of one run per path, the order turned each round so that no path always follows
    // the same one; best of each over the rounds, and each round's own ratio (its runs are
    // seconds apart, so a busy moment of the machine hits both sides of it alike).
    double best[3] = {1e300, 1e300, 1e300}, cpu[3] = {1e300, 1e300, 1e300};
    std::vector<double> round_ratio[3];
    for (int r = 0; r < runs; ++r) {
        double t[3] = {0, 0, 0};
        std::printf("run %d:", r + 1);
        for (std::size_t k = 0; k < order.size(); ++k) {
            Path p = order[(k + static_cast<std::size_t>(r)) % order.size()];
            rusage u0{};
            ::getrusage(RUSAGE_SELF, &u0);
            double c0 = cpu_seconds();
            auto [tp, np] = run_path(p, script);
            double c = cpu_seconds() - c0;
            rusage u1{};
            ::getrusage(RUSAGE_SELF, &u1);
            std::printf(" %s %.3f s (%zu bytes", names[p], tp, np);
            if (p == Events) std::printf(", %zu events", app.sink->outputs());
            std::printf(", cpu %.3f s, switches %ld+%ld)", c, u1.ru_nvcsw - u0.ru_nvcsw, u1.ru_nivcsw - u0.ru_nivcsw);
            if (np != bytes) continue;
            t[p] = tp;
            best[p] = std::min(best[p], tp);
            cpu[p] = std::min(cpu[p], c);
        }
        std::printf("\n");
        for (Path p : {Events, Stream})
            if (t[Bare] > 0 && t[p] > 0) round_ratio[p].push_back(t[Bare] / t[p]);
    }
    double mb = static_cast<double>(bytes) / (1 << 20);
    std::printf(
        "output throughput, %zu MiB: bare read loop %.1f MiB/s, reader-to-event pipeline %.1f MiB/s, "
        "ratio %.2f (target >= 0.85); reader-to-stream %.1f MiB/s, ratio %.2f\n",
        mib, mb / best[Bare], mb / best[Events], best[Bare] / best[Events], mb / best[Stream],
        best[Bare] / best[Stream]);
    for (Path p : {Events, Stream}) {
        if (round_ratio[p].empty()) continue;
        std::printf("each round's ratio, %s / bare:", names[p]);
        for (double x : round_ratio[p]) std::printf(" %.2f", x);
        std::printf(" (median %.2f)\n", percentile(round_ratio[p], 0.5));
    }
    std::printf("cpu per MiB: bare %.2f ms, events %.2f ms (ratio %.2f), stream %.2f ms (ratio %.2f)\n",
                cpu[Bare] * 1e3 / mb, cpu[Events] * 1e3 / mb, cpu[Bare] / cpu[Events], cpu[Stream] * 1e3 / mb,
                cpu[Bare] / cpu[Stream]);
    if (keys <= 0) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return 0;
    }

    // Keystroke echo through a raw-mode cat: each byte goes out through the writer thread, through
    // the child, back through the reader as one "pty-output".
    auto echo = dir / "echo.sh";
    std::ofstream(echo) << "#!/bin/sh\nstty raw -echo\necho ready\nexec cat\n";
    std::filesystem::permissions(echo, std::filesystem::perms::owner_all);
    app.sink->reset();
    auto id = app.call("spawn_terminal", Json{{"command", echo.string()}});
    if (!id) {
        std::printf("spawn failed: %s\n", id.error().c_str());
        return 0;
    }
    std::size_t seen = app.sink->wait_outputs(0, std::chrono::seconds(10));
    std::vector<double> lat;
    for (int i = 0; i < keys; ++i) {
        std::string key(1, static_cast<char>('a' + i % 26));
        auto t0 = Clock::now();
        app.call("write_to_pty", Json{{"id", *id}, {"data", key}});
        std::size_t now = app.sink->wait_outputs(seen, std::chrono::seconds(5));
        if (now == seen) {
            std::printf("keystroke %d: no echo within 5 s\n", i);
            break;
        }
        lat.push_back(seconds_since(t0) * 1e6);
        seen = now;
    }
    app.call("close_terminal", Json{{"id", *id}});
    if (!lat.empty())
        std::printf("keystroke echo over %zu keys: median %.0f us, p99 %.0f us\n", lat.size(), percentile(lat, 0.5),
                    percentile(lat, 0.99));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
