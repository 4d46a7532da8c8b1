// The development-server manager and its output capture, against real child processes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/host_name.hpp"
#include "preview/server/output.hpp"
#include "preview/support.hpp"
#include "shell/ipc_message.hpp"
#include "support/log_capture.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"
#include "terminal/output.hpp"

namespace moriv {
namespace {

using preview::classify_log_level;
using preview::detect_port;
using previewtest::Event;
using previewtest::Harness;

// The system's interpreter when there is one: version-manager shims cost seconds a start.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// The script goes in as one argument after -c, with no shell in between, so it needs no shell
// quoting. The -u turns off Python's own output buffering, so lines reach the pipe while the child
// still runs. cwd and env are left out of the record.
Json py(const std::string& script, const std::string& name = "dev") {
    return Json{{"config", {{"name", name}, {"command", python()}, {"args", {"-u", "-c", script}}}}};
}

// A refused start is recorded as a test failure but does not end the test: the caller gets an
// empty id, and its next wait for events is what stops it.
std::string start(Harness& h, Json args) {
    auto r = h.call("preview_start_server", std::move(args));
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? r->get<std::string>() : "";
}

// A null level or search is sent as JSON null and means no filter. When the call fails the result
// is a null Json, which has size 0 and iterates as empty, so callers can loop over it without a
// check.
Json logs(Harness& h, const std::string& id, Json level = nullptr, Json search = nullptr) {
    auto r = h.call("preview_server_logs", Json{{"id", id}, {"level", level}, {"search", search}});
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : Json();
}

// Keeps the order of the entries, which the tests below rely on when they compare whole sequences
// or take the first line.
std::vector<std::string> messages(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e["message"].get<std::string>());
    return out;
}

TEST(ServerOutput, LevelsEscapesAndPorts) {
    struct Level {
        const char* line;
        const char* level;
    };
    // A keyword anywhere in the line decides, whatever its case, so "0 errors" still counts as an
    // error. The last two lines put multi-byte UTF-8 before and inside the words: "Warn" followed
    // by the two bytes of U+0130 is no longer "warning", yet "warn" is found.
    for (auto [line, level] :
         {Level{"Compiled with 0 errors", "error"}, Level{"WARNING: x", "warn"}, Level{"FATAL", "error"},
          Level{"ready in 300 ms", "info"}, Level{"ОШИБКА but ERROR too", "error"}, Level{"Warn\xc4\xb0ng", "warn"}})
        EXPECT_STREQ(classify_log_level(line), level) << line;

    // Two kinds of escape are covered: colour sequences, which end in a letter, and the window
    // title sequence, which ends with the BEL byte. The literal of the second case is split
    // because "\x07b" would be read as one longer hex escape.
    EXPECT_EQ(strip_ansi("\x1b[32mready\x1b[0m"), "ready");
    EXPECT_EQ(strip_ansi("a\x1b]0;title\x07"
                         "b"),
              "ab");
    // A line made of nothing but escapes becomes an empty string.
    EXPECT_EQ(strip_ansi("\x1b[1;31m"), "");

    // An empty port means that the line must not reveal one.
    struct Port {
        const char* line;
        std::optional<std::uint16_t> port;
    };
    // A port that is too low does not end the search: "localhost:80 to localhost:3000" gives 3000.
    // 1023 is refused as too low and 99999 as beyond 16 bits. At most five digits are read, so
    // 123456 gives 12345. Private and link-local addresses give nothing, and a loopback name must
    // not be the tail of a longer one, as in "notlocalhost" or "a.localhost".
    for (auto [line, port] :
         {Port{"  Local: http://localhost:5173/", 5173}, Port{"Listening on 127.0.0.1:80", {}},
          Port{"proxy localhost:80 to localhost:3000", 3000}, Port{"localhost:99999", {}},
          Port{"localhost:123456", 12345}, Port{"https://127.0.0.1:8443", 8443}, Port{"example.com:8080", {}},
          Port{"localhost:1023", {}},
          // Bound to every interface, on IPv4 and IPv6, and other loopback forms.
          Port{"http://0.0.0.0:8765/", 8765}, Port{"http://[::]:8000/", 8000}, Port{"http://[::1]:3000", 3000},
          Port{"127.0.1.1:4000", 4000}, Port{"LOCALHOST:3001", 3001}, Port{"http://192.168.1.5:3000", {}},
          Port{"http://[fe80::1]:8080/", {}}, Port{"0.0.0.0:22 then 0.0.0.0:8080", 8080}, Port{"notlocalhost:3000", {}},
          Port{"a.localhost:3000", {}}})
        EXPECT_EQ(detect_port(line), port) << line;

    // This machine's host name, alone or with a domain; not as the end of another name.
    std::string host = platform::host_name();
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(detect_port("  - Local:        http://" + host + ":3000"), 3000);
    EXPECT_EQ(detect_port("http://" + host + ".local:3002/"), 3002);
    EXPECT_EQ(detect_port("http://x" + host + ":3000"), std::nullopt);
}

// The first lines of real development servers, as each prints them to a pipe: the port of the
// ready event is the one the learner's browser would open.
TEST(ServerManager, RealServersStartupLinesGiveTheirPort) {
    // The name serves both as the configured server name and as the label in failure messages;
    // port is the one expected in the single ready event.
    struct Server {
        const char* name;
        std::vector<std::string> lines;
        std::uint16_t port;
    };
    const std::vector<Server> servers = {
        {"vite",
         {"", "  VITE v8.4.3  ready in 718 ms", "", "  \u279c  Local:   http://localhost:5173/",
          "  \u279c  Network: use --host to expose"},
         5173},
        {"vite --host",
         {"", "  VITE v8.4.3  ready in 518 ms", "", "  \u279c  Local:   http://localhost:5174/",
          "  \u279c  Network: http://192.0.2.2:5174/  eth0"},
         5174},
        {"next dev",
         {"   \u25b2 Next.js 15.0.3", "   - Local:        http://localhost:3000",
          "   - Network:      http://192.168.1.5:3000", "", " \u2713 Starting...", " \u2713 Ready in 1277ms"},
         3000},
        {"python3 -m http.server", {"Serving HTTP on 0.0.0.0 port 8765 (http://0.0.0.0:8765/) ..."}, 8765},
        {"python3 -m http.server (IPv6)", {"Serving HTTP on :: port 8000 (http://[::]:8000/) ..."}, 8000},
        {"webpack serve",
         {"<i> [webpack-dev-server] Project is running at:",
          "<i> [webpack-dev-server] Loopback: http://localhost:8080/, http://[::1]:8080/",
          "<i> [webpack-dev-server] On Your Network (IPv4): http://192.168.1.23:8080/",
          "<i> [webpack-dev-server] On Your Network (IPv6): http://[fe80::1]:8080/"},
         8080},
        {"flask run",
         {" * Serving Flask app 'app'", " * Debug mode: off",
          "WARNING: This is a development server. Do not use it in a production deployment. Use a "
          "production WSGI server instead.",
          " * Running on http://127.0.0.1:5000", "Press CTRL+C to quit"},
         5000},
        {"flask run --host 0.0.0.0",
         {" * Serving Flask app 'app'", " * Debug mode: off", " * Running on all addresses (0.0.0.0)",
          " * Running on http://127.0.0.1:5001", " * Running on http://192.0.2.2:5001", "Press CTRL+C to quit"},
         5001},
        {"rails s",
         {"=> Booting Puma", "=> Rails 7.1.3 application starting in development ",
          "=> Run `bin/rails server --help` for more startup options", "Puma starting in single mode...",
          "* Puma version: 6.4.2 (ruby 3.3.0-p0) (\"The Eagle of Durango\")", "*  Min threads: 5", "*  Max threads: 5",
          "*  Environment: development", "*          PID: 41235", "* Listening on http://127.0.0.1:3000",
          "* Listening on http://[::1]:3000", "Use Ctrl-C to stop"},
         3000},
        {"rails s -b 0.0.0.0",
         {"=> Booting Puma", "Puma starting in single mode...", "* Listening on http://0.0.0.0:3002",
          "Use Ctrl-C to stop"},
         3002},
    };
    // A new harness for each server starts with an empty event list, so the counts of one case
    // cannot include events of the case before.
    for (const auto& server : servers) {
        Harness h;
        std::string script = "import sys\n";
        // A dumped JSON string is also a valid Python literal for these lines: the quotes in
        // Puma's version line become \" and the script prints them back unchanged.
        for (const auto& line : server.lines) script += "print(" + Json(line).dump() + ")\n";
        std::string id = start(h, py(script, server.name));
        // The ready events are counted right after this wait, without another one, so the test
        // relies on the exit event coming after the output has been read.
        ASSERT_TRUE(h.sink->wait_count("preview://server-exit", 1)) << server.name;
        auto ready = h.sink->named("preview://server-ready");
        ASSERT_EQ(ready.size(), 1u) << server.name;
        EXPECT_EQ(ready[0].payload["port"], server.port) << server.name;
        EXPECT_EQ(ready[0].payload["url"], "http://localhost:" + std::to_string(server.port)) << server.name;
    }
}

// A Python server run as the learner types it (no -u, no PYTHONUNBUFFERED of their own) prints its
// address into a pipe; the line must arrive while the server runs, not when it ends.
TEST(ServerManager, PythonServerLinesArriveWhilePrinted) {
    // The value is copied into a string because the pointer from getenv need not stay valid once
    // the variable is removed.
    const char* had = std::getenv("PYTHONUNBUFFERED");
    std::optional<std::string> saved = had ? std::optional<std::string>(had) : std::nullopt;
    ::unsetenv("PYTHONUNBUFFERED");
    Harness h;
    // There is no -u here. Python buffers its output in blocks when writing to a pipe, so without
    // further help the address would stay in the child's buffer during the 60 second sleep.
    auto r = h.call(
        "preview_start_server",
        Json{{"config",
              {{"name", "dev"},
               {"command", python()},
               {"args",
                Json::array({"-c",
                             "import time\nprint('Serving HTTP on 0.0.0.0 port 8765 (http://0.0.0.0:8765/) ...')\n"
                             "time.sleep(60)"})}}}});
    // Restored before the first assertion that can leave the test, so a failure does not change
    // the environment for the tests that follow.
    if (saved) ::setenv("PYTHONUNBUFFERED", saved->c_str(), 1);
    ASSERT_TRUE(r) << r.error();
    std::string id = r->get<std::string>();
    ASSERT_TRUE(h.sink->wait_count("preview://server-ready", 1));
    EXPECT_EQ(h.sink->named("preview://server-ready")[0].payload["port"], 8765);
    // No exit event yet shows that the line came from a running process and was not flushed at its
    // end.
    EXPECT_TRUE(h.sink->named("preview://server-exit").empty());
    EXPECT_TRUE(h.call("preview_stop_server", Json{{"id", id}}));
}

TEST(ServerManager, CapturesBothStreamsWithPortAndExit) {
    Harness h;
    // Each write covers one rule of the line splitter: the CR before a newline is dropped, an
    // empty line gives no entry while a single space does, invalid bytes become one U+FFFD each,
    // and text left without a newline at the end still counts as a line. The second address must
    // not cause a second ready event.
    std::string id = start(h, py("import sys\n"
                                 "print('\\x1b[32mready\\x1b[0m')\n"
                                 "sys.stdout.write('crlf line\\r\\n\\r\\n \\n')\n"
                                 "sys.stdout.flush()\n"
                                 "print('  Local: http://localhost:5173/')\n"
                                 "print('later http://localhost:5174')\n"
                                 "sys.stdout.buffer.write(b'bad \\xff\\xfe bytes\\nafter bad\\n')\n"
                                 "sys.stdout.flush()\n"
                                 "sys.stderr.write('ERROR on stderr\\n')\n"
                                 "sys.stdout.write('no newline at end')\n"));
    // Numbering starts at 0 in a new harness.
    EXPECT_EQ(id, "server-0");
    ASSERT_TRUE(h.sink->wait_count("preview://server-exit", 1));
    // Both streams end; give the other reader time to finish its lines (bounded).
    ASSERT_TRUE(h.sink->wait_for([](const std::vector<Event>& ev) {
        // This counter hides the helper function of the same name inside the lambda.
        std::size_t logs = 0;
        for (const auto& e : ev) logs += e.name == "preview://server-log";
        // Eight lines from stdout and one from stderr.
        return logs >= 9;
    }));

    // The two streams are read independently, so the stderr line can land anywhere among the
    // others. It is taken out before the order is compared, and the total of nine below accounts
    // for it.
    auto all = messages(logs(h, id));
    std::vector<std::string> out;
    for (auto& m : all)
        if (m != "ERROR on stderr") out.push_back(m);
    EXPECT_EQ(out, (std::vector<std::string>{"ready", "crlf line", " ", "  Local: http://localhost:5173/",
                                             "later http://localhost:5174", "bad \xef\xbf\xbd\xef\xbf\xbd bytes",
                                             "after bad", "no newline at end"}));
    EXPECT_EQ(all.size(), 9u);

    auto ready = h.sink->named("preview://server-ready");
    ASSERT_EQ(ready.size(), 1u);
    // Comparing the dumped text checks the order of the fields as well as their values. The port
    // is the first one printed, 5173, not the later 5174.
    EXPECT_EQ(ready[0].payload.dump(), R"({"id":"server-0","port":5173,"url":"http://localhost:5173"})");
    EXPECT_EQ(h.sink->named("preview://server-exit").size(), 1u);
    // The ready event goes out before the log event of the line that revealed the port.
    auto ev = h.sink->events();
    // Both start at 0, so if the log event were missing, line_at would stay 0 and the comparison
    // below would fail instead of passing by accident.
    std::size_t ready_at = 0, line_at = 0;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].name == "preview://server-ready") ready_at = i;
        if (ev[i].name == "preview://server-log" &&
            ev[i].payload["entry"]["message"] == "  Local: http://localhost:5173/")
            line_at = i;
    }
    EXPECT_LT(ready_at, line_at);

    auto list = h.call("preview_list_servers");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const Json& info = (*list)[0];
    // The page sees the fields in this order, so the keys are compared as a sequence and not as a
    // set.
    std::vector<std::string> keys;
    for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "port", "status", "started_at"}));
    EXPECT_EQ(info["port"], 5173);
    // The process ended by itself and no stop was asked for, yet the status is the same as after a
    // stop.
    EXPECT_EQ(info["status"], "stopped");

    // Filters: levels match exactly, the search ignores case.
    EXPECT_EQ(logs(h, id, "warning").size(), 0u);
    EXPECT_EQ(messages(logs(h, id, "error")), (std::vector<std::string>{"ERROR on stderr"}));
    // Here the level is null and the text filter alone finds the line: lower-case "error" matches
    // "ERROR".
    EXPECT_EQ(messages(logs(h, id, nullptr, "error")), (std::vector<std::string>{"ERROR on stderr"}));
    // With both filters given, an entry must pass both.
    EXPECT_EQ(messages(logs(h, id, "info", "LOCAL:")), (std::vector<std::string>{"  Local: http://localhost:5173/"}));
    // An empty search lets all nine entries through, the same as no search.
    EXPECT_EQ(logs(h, id, nullptr, "").size(), 9u);
    auto entry = logs(h, id)[0];
    keys.clear();
    for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "message"}));
}

TEST(ServerManager, KeepsAtMost5000Entries) {
    Harness h;
    // One line more than the limit, numbered 0 to 5000, to make the store discard entries once.
    std::string id = start(h, py("for i in range(5001): print('line', i)"));
    ASSERT_TRUE(h.sink->wait_count("preview://server-exit", 1));
    // Events are sent for all 5001 lines, including those the store has since dropped.
    ASSERT_TRUE(h.sink->wait_count("preview://server-log", 5001));
    auto all = logs(h, id);
    ASSERT_EQ(all.size(), 4001u);
    EXPECT_EQ(all[0]["message"], "line 1000");
    EXPECT_EQ(all[4000]["message"], "line 5000");
}

TEST(ServerManager, ExitWhenStdoutEndsWhileStderrStaysOpen) {
    Harness h;
    // Closing descriptor 1 ends the stdout pipe while the process sleeps on with stderr open, so
    // the end of stdout alone must bring the exit event.
    std::string id = start(h, py("import os, time\nprint('bye')\nos.close(1)\ntime.sleep(30)"));
    ASSERT_TRUE(h.sink->wait_count("preview://server-exit", 1));
    auto list = h.call("preview_list_servers");
    EXPECT_EQ((*list)[0]["status"], "stopped");
    // A stop after the exit event still succeeds, and the count below shows that it does not send
    // a second one.
    EXPECT_TRUE(h.call("preview_stop_server", Json{{"id", id}}));
    EXPECT_EQ(h.sink->named("preview://server-exit").size(), 1u);
}

TEST(ServerManager, StopKillsTheWholeGroupAndFreesThePort) {
    Harness h;
    test::LogCapture log;
    // The server forks a grandchild that holds a listening port and ignores nothing.
    std::string id = start(h, py("import os, socket, sys, time\n"
                                 "if os.fork() == 0:\n"
                                 "    s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen()\n"
                                 "    print('pgid', os.getpgrp(), 'port', s.getsockname()[1], flush=True)\n"
                                 "    print('Local: http://localhost:%d' % s.getsockname()[1], flush=True)\n"
                                 "    time.sleep(60)\n"
                                 "else:\n"
                                 "    time.sleep(60)\n"));
    ASSERT_TRUE(h.sink->wait_count("preview://server-ready", 1));
    // The system chose the port, because the script binds to port 0, so the ready event is how the
    // test learns it.
    int port = h.sink->named("preview://server-ready")[0].payload["port"].get<int>();
    // The ready event comes from the second printed line, so the first, with the group id, is
    // already stored at this point.
    auto first = messages(logs(h, id))[0];
    // Skips the five characters of "pgid "; stoi then stops at the space before "port".
    int pgid = std::stoi(first.substr(5));
    // The Python process and its forked child, both in the same process group.
    EXPECT_EQ(test::live_group_members(pgid), 2);

    ASSERT_TRUE(h.call("preview_stop_server", Json{{"id", id}}));
    // Polled, because the members of the group may take a moment to disappear after the stop call
    // has returned.
    EXPECT_TRUE(test::eventually([&] { return test::live_group_members(pgid) == 0; }));
    EXPECT_TRUE(test::eventually([&] {
        // A socket is opened anew for each attempt, since one whose connect has failed or
        // succeeded is not reused for the next.
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool refused = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
        ::close(s);
        return refused;
    }));
    auto list = h.call("preview_list_servers");
    EXPECT_EQ((*list)[0]["status"], "stopped");
    // The detected port and the captured lines stay available after the stop.
    EXPECT_EQ((*list)[0]["port"], port);
    EXPECT_FALSE(logs(h, id).empty());
    // Stopping again succeeds and logs again; a stop never sends the exit event.
    EXPECT_TRUE(h.call("preview_stop_server", Json{{"id", id}}));
    EXPECT_EQ(log.count_containing("Preview server stopped: " + id), 2u);
    EXPECT_EQ(h.sink->named("preview://server-exit").size(), 0u);
}

TEST(ServerManager, StopAllAtTheEndLeavesNoProcess) {
    int pgid = 0;
    {
        Harness h;
        std::string id = start(h, py("import os, time\nprint(os.getpgrp(), flush=True)\ntime.sleep(60)"));
        ASSERT_TRUE(h.sink->wait_count("preview://server-log", 1));
        pgid = std::stoi(messages(logs(h, id))[0]);
        // Unlike a single stop, this must not return before the group is gone, so the count below
        // is read at once and without polling.
        h.servers->stop_all();
        EXPECT_EQ(test::live_group_members(pgid), 0);
    }
}

// Threads of this process, as the kernel lists them.
std::size_t thread_count() {
    // The directory holds one entry per thread, the calling one included.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A joined thread can stay listed for a moment, until the kernel has reaped its task: a loaded
// machine showed one more. The count is read again for a bounded time before it is judged.
std::size_t thread_count_settled(std::size_t expected) {
    // Waits in either direction, for too many or too few threads. On timeout the last count is
    // returned rather than an error, so the caller's comparison fails and shows the real number.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t n = thread_count();
    while (n != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = thread_count();
    }
    return n;
}

// Every thread a server brought along has ended when the end of the application's stop returns,
// also for a server stopped before whose group is still in its grace.
TEST(ServerManager, StopAllEndsEveryThreadOfTheServers) {
    Harness h;
    // Taken after the harness is built, so threads that the harness itself may have started are in
    // both counts.
    const std::size_t before = thread_count();
    // SIGTERM is ignored before "up" is printed. Waiting for that line therefore guarantees that
    // the polite signal cannot end this process, and its group is still alive when stop_all runs.
    std::string stubborn = start(h, py("import signal, time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                       "print('up', flush=True)\ntime.sleep(60)"));
    std::string running = start(h, py("import time\nprint('up', flush=True)\ntime.sleep(60)"));
    ASSERT_TRUE(h.sink->wait_count("preview://server-log", 2));
    ASSERT_TRUE(h.call("preview_stop_server", Json{{"id", stubborn}}));
    h.servers->stop_all();
    EXPECT_EQ(thread_count_settled(before), before);
    auto list = h.call("preview_list_servers");
    // The list follows the order of starting: the stubborn server first, then the one stopped by
    // stop_all.
    EXPECT_EQ((*list)[0]["status"], "stopped");
    EXPECT_EQ((*list)[1]["status"], "stopped");
    EXPECT_EQ(h.sink->named("preview://server-exit").size(), 0u);
}

TEST(ServerManager, IdsSpawnFailuresAndConfigErrors) {
    Harness h;
    auto bad =
        h.call("preview_start_server",
               Json{{"config", {{"name", "x"}, {"command", "/nonexistent/moriv-dev"}, {"args", Json::array()}}}});
    ASSERT_FALSE(bad);
    // rfind with position 0 is a prefix test: the message must begin with this text, and more may
    // follow.
    EXPECT_EQ(bad.error().rfind("Failed to spawn server: No such file or directory", 0), 0u) << bad.error();
    // A server that could not be spawned leaves no entry in the list.
    EXPECT_EQ(h.call("preview_list_servers")->size(), 0u);

    test::TempDir dir;
    // An env entry replaces PATH for the child; cwd is honoured; the array form works.
    auto id = start(h, Json{{"config", Json::array({"arr",
                                                    "/bin/sh",
                                                    Json::array({"-c", "pwd; echo \"$PATH\""}),
                                                    dir.path().string(),
                                                    {{"PATH", "/usr/bin:/bin:/moriv-test"}}})}});
    // The failed start above used up server-0, so ids are not handed out again after a failure.
    EXPECT_EQ(id, "server-1");
    ASSERT_TRUE(h.sink->wait_count("preview://server-log", 2));
    ASSERT_TRUE(h.sink->wait_count("preview://server-exit", 1));
    // The shell may print its directory with symbolic links resolved, so the expected path is made
    // canonical too.
    EXPECT_EQ(messages(logs(h, id)),
              (std::vector<std::string>{std::filesystem::canonical(dir.path()).string(), "/usr/bin:/bin:/moriv-test"}));

    struct Bad {
        Json config;
        const char* fragment;
    };
    // A missing field, a wrong scalar type, a string in place of the argument list, and a number
    // as the value of a variable. The two checks in the loop require the message to give the fault
    // and also name the config argument.
    for (const auto& [config, fragment] :
         {Bad{{{"name", "x"}, {"args", Json::array()}}, "missing field `command`"},
          Bad{{{"name", "x"}, {"command", 5}, {"args", Json::array()}}, "invalid type: integer `5`"},
          Bad{{{"name", "x"}, {"command", "sh"}, {"args", "a"}}, "expected a sequence"},
          Bad{{{"name", "x"}, {"command", "sh"}, {"args", Json::array()}, {"env", {{"A", 1}}}}, "expected a string"}}) {
        auto r = h.call("preview_start_server", Json{{"config", config}});
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(fragment), std::string::npos) << r.error();
        EXPECT_NE(r.error().find("config"), std::string::npos) << r.error();
    }
    EXPECT_EQ(*h.call("preview_server_logs", Json{{"id", "server-9"}}).error().c_str(), *"Server not found");
    EXPECT_EQ(h.call("preview_server_logs", Json{{"id", "server-9"}}).error(), "Server not found");
    // An unknown id is an error when asking for logs but not when stopping, so a stop can be
    // repeated or come late without harm.
    EXPECT_TRUE(h.call("preview_stop_server", Json{{"id", "server-9"}}));
    // The server from the array form is the one entry left; none of the refused configs added
    // another.
    EXPECT_EQ(h.call("preview_list_servers")->size(), 1u);
}

// The page's message text goes through the same reader as in the app, which would otherwise keep
// only the last of a repeated key before the record is decoded.
TEST(ServerManager, ConfigWithARepeatedFieldIsRefused) {
    Harness h;
    // Takes the config as raw text, because a Json value built in C++ could not hold a repeated
    // key. The two braces at the end close args and the message.
    auto call_text = [&](const std::string& config) {
        auto m =
            shell::parse_ipc_message(R"({"key":"k","cmd":"preview_start_server","args":{"config":)" + config + "}}");
        EXPECT_TRUE(m) << config;
        // A message that cannot be parsed gives an error answer, so the callers' checks fail
        // normally instead of reading an empty result.
        return m ? h.call(m->cmd, std::get<Json>(m->payload)) : Answer(std::unexpected(std::string("unparsed")));
    };
    // Fields shared by all cases, without the outer braces, so that each case can put its repeat
    // before or after them. The script prints $A, which the last case sets.
    const std::string args = R"("command":"/bin/sh","args":["-c","echo $A"])";
    struct Bad {
        std::string config;
        std::string error;
    };
    // A repeat is refused even when the first value was null, as with cwd.
    for (const auto& [config, error] : {
             Bad{R"({"name":"x","name":"y",)" + args + "}", "duplicate field `name`"},
             Bad{R"({"name":"x",)" + args + R"(,"cwd":null,"cwd":"/"})", "duplicate field `cwd`"},
             Bad{R"({"name":"x",)" + args + R"(,"args":[]})", "duplicate field `args`"},
             // Fields are read in order: the first value's fault comes before the repeat.
             Bad{R"({"name":5,"name":"y",)" + args + "}", "invalid type: integer `5`, expected a string"},
         }) {
        auto r = call_text(config);
        ASSERT_FALSE(r) << config;
        // The whole message is compared, so the prefix with the argument and command names is
        // fixed here as well.
        EXPECT_EQ(r.error(), "invalid args `config` for command `preview_start_server`: " + error);
    }
    EXPECT_EQ(h.call("preview_list_servers")->size(), 0u);

    // Repeats the record does not read are ignored, and a repeated variable takes its last value.
    auto id = call_text(R"({"name":"x",)" + args + R"(,"extra":1,"extra":2,"env":{"A":"first","A":"last"}})");
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(h.sink->wait_count("preview://server-log", 1));
    ASSERT_TRUE(h.sink->wait_count("preview://server-exit", 1));
    // The single line printed is the value of A that reached the child.
    EXPECT_EQ(messages(logs(h, id->get<std::string>())), std::vector<std::string>{"last"});
}

}  // namespace
}  // namespace moriv
