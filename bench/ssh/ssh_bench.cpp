// SSH benchmarks against a loopback sshd started here (not part of the tests' pass/fail):
//   1. ssh_connect (TCP, key exchange, host-key check, ed25519 authentication, the `echo $HOME`
//      probe) then ssh_disconnect, through the command dispatcher, against the OpenSSH client
//      running `ssh -o BatchMode=yes ... 'echo $HOME'` in the same run, rounds interleaved;
//   2. ssh_list_connections with 100 live connections, against the same call on an empty registry.
//
//   bench_ssh [rounds]    (default 15)
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include "db/database.hpp"
#include "lib/command.hpp"
#include "ssh/commands.hpp"
#include "ssh/connection.hpp"
#include "ssh/servers.hpp"

using namespace moriv;
using namespace moriv::test;
using Clock = std::chrono::steady_clock;

namespace {

// Fractional milliseconds from the steady clock, so a change of the system time during a run
// doesn't bend a sample.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes its vector by value, so the sort leaves the caller's samples in order. An even count gives
// the upper of the two middle values: 4 samples pick index 2, the third smallest. No samples give
// 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
// `p` is a fraction from 0 to 1, and the index is p * n rounded down: 0.9 of 15 samples is 13.5,
// so index 13, the second largest. The min keeps p = 1 from reading past the end.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct App {
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> registry;
    App(std::shared_ptr<DbState> db) {
        states->manage(db);
        states->manage(std::make_shared<SshManager>());
        registry = std::make_unique<CommandRegistry>(states, AppHandle{}, inline_executors());
        register_ssh_commands(*registry);
    }
    // The callback writes to a local by reference, so it has to run before dispatch returns; that
    // is why the registry gets inline executors. If it isn't called, the caller sees the "no
    // answer" error.
    Answer call(const std::string& name, Json args) {
        Answer got = std::unexpected(std::string("no answer"));
        registry->dispatch(name, std::move(args), [&](Answer a) { got = std::move(a); });
        return got;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that isn't a number, and max lifts that to 1, so the medians have at
    // least one sample.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    spdlog::set_level(spdlog::level::warn);
    TempDir home("moriv-bench-ssh");
    ::setenv("HOME", home.path().c_str(), 1);
    auto key = make_key(home / "keys" / "id_ed25519", "ed25519");
    Sshd server({key.public_line()});
    // Order matters here: the server needs the public key to start with, and its known_hosts line
    // can be written only once it exists.
    write_file(home / ".ssh" / "known_hosts", server.known_hosts_line() + "\n");
    auto db = db::init_at(home / "moriv");
    if (!db) {
        std::cerr << db.error().display() << "\n";
        return 1;
    }
    App app(*db);
    // `id` is also the `connectionId` that ssh_disconnect takes, so the two must match.
    auto config = [&](const std::string& id) {
        return Json{{"id", id},
                    {"name", id},
                    {"host", "127.0.0.1"},
                    {"port", server.port()},
                    {"username", current_user()},
                    {"authMethod", "key"},
                    {"privateKeyPath", key.path.string()}};
    };
    // The known_hosts path is spelled out because OpenSSH finds the home directory through the
    // password database, not $HOME. `-F /dev/null` and IdentitiesOnly keep the user's
    // configuration and agent keys from changing what is measured, and BatchMode makes a missing
    // credential fail instead of prompting.
    const std::vector<std::string> client{"ssh",
                                          "-o",
                                          "BatchMode=yes",
                                          "-o",
                                          "StrictHostKeyChecking=yes",
                                          "-o",
                                          "UserKnownHostsFile=" + (home / ".ssh" / "known_hosts").string(),
                                          "-o",
                                          "IdentitiesOnly=yes",
                                          "-F",
                                          "/dev/null",
                                          "-i",
                                          key.path.string(),
                                          "-p",
                                          std::to_string(server.port()),
                                          current_user() + "@127.0.0.1",
                                          "echo $HOME"};

    // 1. One connect, authentication and command, both ways, rounds interleaved.
    std::vector<double> ours, theirs;
    // One extra round, dropped below as warm-up: 15 rounds make 16 passes and 15 samples a side.
    for (int i = 0; i < rounds + 1; ++i) {
        auto t0 = Clock::now();
        auto a = app.call("ssh_connect", {{"config", config("c")}});
        double connect_ms = ms_since(t0);
        // A null `remoteHome` ends the run too, because the client's time includes the same `echo
        // $HOME`.
        if (!a || (*a)["remoteHome"].is_null()) {
            std::cerr << "ssh_connect failed: " << (a ? a->dump() : a.error()) << "\n";
            return 1;
        }
        // Frees the id "c" for the next round, and belongs in the sample because the client's time
        // includes its own closing.
        app.call("ssh_disconnect", {{"connectionId", "c"}});
        double with_disconnect = ms_since(t0);
        t0 = Clock::now();
        // This time also covers starting the ssh process, which the in-process call doesn't pay
        // for.
        int rc = run(client);
        double ssh_ms = ms_since(t0);
        if (rc != 0) {
            std::cerr << "ssh exited with " << rc << "\n";
            return 1;
        }
        if (i == 0) continue;  // warm-up
        (void)connect_ms;
        ours.push_back(with_disconnect);
        theirs.push_back(ssh_ms);
    }
    std::printf("connect + auth + `echo $HOME` (+ disconnect), %d rounds\n", rounds);
    std::printf("  ssh_connect      median %8.1f ms   p90 %8.1f ms\n", median(ours), percentile(ours, 0.9));
    std::printf("  ssh -o BatchMode median %8.1f ms   p90 %8.1f ms\n", median(theirs), percentile(theirs, 0.9));
    // Below 1 means ssh_connect was faster: 40 ms against 80 ms prints 0.50.
    std::printf("  ratio (ours / ssh)  %.2f\n", median(ours) / median(theirs));

    // 2. The registry's answer with 100 live connections against an empty one.
    auto time_list = [&](int calls) {
        std::vector<double> us;
        for (int i = 0; i < calls; ++i) {
            auto t0 = Clock::now();
            auto a = app.call("ssh_list_connections", Json::object());
            // Milliseconds to microseconds: 0.025 ms is stored as 25.
            us.push_back(ms_since(t0) * 1000);
            if (!a) std::abort();
        }
        return us;
    };
    // Has to come before the connects below, while no session is open.
    auto empty = time_list(2000);
    auto t0 = Clock::now();
    // Distinct ids, live-0 to live-99, keep the sessions side by side; they are left connected for
    // the second timing.
    for (int i = 0; i < 100; ++i) {
        auto a = app.call("ssh_connect", {{"config", config("live-" + std::to_string(i))}});
        if (!a) {
            std::cerr << "connect " << i << " failed: " << a.error() << "\n";
            return 1;
        }
    }
    double open_ms = ms_since(t0);
    auto full = time_list(2000);
    // A separate untimed call, so that counting records and dumping the JSON stay out of the
    // samples.
    auto list = app.call("ssh_list_connections", Json::object());
    std::printf("ssh_list_connections, 2000 calls each (100 sessions opened in %.0f ms)\n", open_ms);
    std::printf("  empty registry   median %8.1f us   p99 %8.1f us\n", median(empty), percentile(empty, 0.99));
    std::printf("  100 live         median %8.1f us   p99 %8.1f us   (%zu records, %zu bytes of JSON)\n", median(full),
                percentile(full, 0.99), list ? list->size() : 0, list ? list->dump().size() : 0);
    std::printf("  ratio (100 live / empty)  %.1f\n", median(full) / median(empty));
    return 0;
}
