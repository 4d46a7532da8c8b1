/*
 * Checks the watcher at three depths. The table tests call handle_debounced_events with made-up
 * batches, or take tickets from a WatcherState and install watchers by hand, so no file has to
 * change. The Watching tests send the start and stop commands, write into a temporary folder and
 * wait for events at the sink; where an event must stay away, a later change that must be reported
 * ends the wait. The last test lowers the inotify limit in a forked child, since entering a user
 * namespace would change the test process for good.
 */
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filesystem/watching.hpp"
#include "support/in_child.hpp"
#include "support/log_capture.hpp"

using namespace moriv;
using namespace moriv::test;
using namespace std::chrono_literals;

// Only the part of a path below the root is judged, by whole components and with case:
// "/tmp/build/app/src/main.c" counts as "src/main.c" when the root is "/tmp/build/app". A ".git"
// component decides before the ignored names do, so "node_modules/pkg/.git/HEAD" raises
// git-changed.
TEST(WatcherBatches, EventsOfABatch) {
    struct Case {
        std::string what;
        std::string root;
        std::vector<std::string> paths;
        // In the order of emission and each name once per batch: two sources and the index give
        // one fs-changed, then one git-changed.
        std::vector<std::string> events;
    } cases[] = {
        {"sources and the index",
         "/w/p",
         {"/w/p/src/a.ts", "/w/p/src/b.ts", "/w/p/.git/index"},
         {"fs-changed", "git-changed"}},
        {"git alone", "/w/p", {"/w/p/.git/refs/heads/main"}, {"git-changed"}},
        {"only ignored folders", "/w/p", {"/w/p/node_modules/x/i.js", "/w/p/target/debug/a", "/w/p/dist"}, {}},
        {"a nested repository below node_modules", "/w/p", {"/w/p/node_modules/pkg/.git/HEAD"}, {"git-changed"}},
        {"whole components, with case", "/w/p", {"/w/p/Build/out.o"}, {"fs-changed"}},
        {"a name that only begins with dist", "/w/p", {"/w/p/dist-info.txt"}, {"fs-changed"}},
        {"names that only begin with .git",
         "/w/p",
         {"/w/p/.gitignore", "/w/p/.github/workflows/ci.yml"},
         {"fs-changed"}},
        {"a project inside a build folder", "/tmp/build/app", {"/tmp/build/app/src/main.c"}, {"fs-changed"}},
        {"a project inside node_modules and .git",
         "/x/node_modules/.git/app",
         {"/x/node_modules/.git/app/a"},
         {"fs-changed"}},
        {"the root itself", "/w/p", {"/w/p"}, {"fs-changed"}},
        {"a trailing slash on the root", "/w/p/", {"/w/p/dist/a", "/w/p/README.md"}, {"fs-changed"}},
        {"empty batch", "/w/p", {}, {}},
    };
    for (const auto& c : cases) {
        auto sink = std::make_shared<CapturingSink>();
        std::vector<fs::path> paths(c.paths.begin(), c.paths.end());
        handle_debounced_events(AppHandle(sink), c.root, platform::WatchBatch(paths));
        auto events = sink->events();
        EXPECT_EQ(names_of(events), c.events) << c.what;
        for (const auto& e : events) EXPECT_EQ(e.payload, c.root) << c.what;
    }
}

TEST(WatcherBatches, AnErrorIsOnlyLogged) {
    LogCapture log;
    auto sink = std::make_shared<CapturingSink>();
    handle_debounced_events(AppHandle(sink), "/w/p", platform::WatchBatch(std::unexpected(std::string("queue lost"))));
    EXPECT_TRUE(sink->events().empty());
    EXPECT_TRUE(log.has("Watcher error: queue lost"));
}

TEST_F(Watching, ChangesRaiseEventsWithTheRootAsGiven) {
    fs::create_directories(dir / ".git");
    fs::create_directories(dir / "node_modules");
    // The added slash makes this differ from dir.str(), so waiting with this root fails if the
    // path is tidied between the command and the event.
    std::string root = dir.str() + "/";
    LogCapture log;
    EXPECT_EQ(ok("start_watching", {{"path", root}}), Json());
    EXPECT_TRUE(log.has("File watcher started for: " + root));

    write_bytes(dir / "node_modules/dep.js", "x");
    write_bytes(dir / ".git/index", "x");
    ASSERT_TRUE(wait_event("git-changed", root));
    // The ignored change came first, so it would have been reported by now.
    EXPECT_EQ(names_of(sink->events()), std::vector<std::string>{"git-changed"});

    sink->clear();
    write_bytes(dir / "main.rs", "fn main() {}");
    EXPECT_TRUE(wait_event("fs-changed", root));
}

TEST_F(Watching, ABurstOfWritesIsDebounced) {
    fs::create_directories(dir / ".git");
    ok("start_watching", {{"path", dir.str()}});
    for (int i = 0; i < 30; ++i) write_bytes(dir / "burst.txt", std::to_string(i));
    // A later change falls due no sooner than anything of the burst.
    write_bytes(dir / ".git/after", "x");
    ASSERT_TRUE(wait_event("git-changed"));
    EXPECT_GE(count("fs-changed"), 1u);
    EXPECT_LE(count("fs-changed"), 3u);  // thirty raw changes: once quiet, or once per window the burst outlived
}

// The ignored name "build" lies above the watched root and must not count. The root is passed to
// wait_event because the one-argument form compares with dir.str().
TEST_F(Watching, AProjectInsideABuildFolderIsReported) {
    fs::create_directories(dir / "build/app");
    std::string root = (dir / "build/app").string();
    ok("start_watching", {{"path", root}});
    write_bytes(dir / "build/app/index.html", "<p>");
    EXPECT_TRUE(wait_event("fs-changed", root));
}

TEST_F(Watching, FoldersCreatedLaterAreWatched) {
    fs::create_directories(dir / ".git");
    ok("start_watching", {{"path", dir.str()}});
    // An inotify watch covers one folder and not what lies below it, so both new levels need their
    // own. "deeper" can already exist when "new" gets its watch, and then no creation event tells
    // of it.
    fs::create_directories(dir / "new/deeper");
    ASSERT_TRUE(wait_event("fs-changed", dir.str()));
    // The creation's batch has passed once a later change is reported.
    write_bytes(dir / ".git/after", "x");
    ASSERT_TRUE(wait_event("git-changed"));
    // The fs-changed of the creation is still in the record and would satisfy the last wait at
    // once.
    sink->clear();
    write_bytes(dir / "new/deeper/file.txt", "x");
    EXPECT_TRUE(wait_event("fs-changed", dir.str()));
}

TEST_F(Watching, ASecondStartReplacesTheFirst) {
    TempDir other;
    ok("start_watching", {{"path", dir.str()}});
    ok("start_watching", {{"path", other.str()}});
    write_bytes(dir / "old.txt", "x");
    write_bytes(other / "new.txt", "x");
    ASSERT_TRUE(wait_event("fs-changed", other.str()));
    for (const auto& e : sink->events()) EXPECT_EQ(e.payload, other.str());
}

TEST_F(Watching, StopEndsEventsAndLogsOnlyWhenSomethingWasWatched) {
    LogCapture log;
    EXPECT_EQ(ok("stop_watching", Json::object()), Json());
    EXPECT_FALSE(log.has("File watcher stopped"));

    ok("start_watching", {{"path", dir.str()}});
    EXPECT_EQ(ok("stop_watching", Json::object()), Json());
    EXPECT_TRUE(log.has("File watcher stopped"));
    // The first dereference takes the guard out of the lock's result, the second the stored
    // pointer, which is null after a stop.
    auto slot = watcher->watcher.lock();
    ASSERT_TRUE(slot);
    EXPECT_EQ(**slot, nullptr);
}

TEST(WatcherRequests, TheLastStartOrStopWinsHoweverSetUpsOverlap) {
    // A start sets up (walks its tree) with no lock held and then installs its watcher; meanwhile
    // other starts and stops may come. Each row: the requests in the order they were made, and the
    // order in which the starts finish setting up.
    struct Case {
        std::string what;
        std::vector<std::string> requests;  // "start A", "stop"
        std::vector<std::string> finished;  // starts, by name, as their set-ups end
        std::string watching;               // "" when nothing is watched at the end
    } cases[] = {
        {"one start", {"start A"}, {"A"}, "A"},
        {"a stop while the start sets up", {"start A", "stop"}, {"A"}, ""},
        {"a second start that finishes first", {"start A", "start B"}, {"B", "A"}, "B"},
        {"a second start that finishes last", {"start A", "start B"}, {"A", "B"}, "B"},
        {"a start after a stop", {"start A", "stop", "start B"}, {"A", "B"}, "B"},
    };
    for (const auto& c : cases) {
        // No threads are needed: a start is split into its two ends, taking the ticket and
        // installing the watcher. For requests A, B finishing as B, A, the install of A comes last
        // and must still leave B in the slot.
        WatcherState state;
        std::map<std::string, std::uint64_t> tickets;
        for (const auto& r : c.requests) {
            // A stop acts at once and must also outdate earlier tickets, or the later install of A
            // would bring watching back. substr(6) drops "start " and leaves the name.
            if (r == "stop") ASSERT_TRUE(stop_watching(state)) << c.what;
            else tickets[r.substr(6)] = state.next_request();
        }
        std::map<const platform::DebouncedWatcher*, std::string> names;
        for (const auto& name : c.finished) {
            auto w = platform::create_debounced_watcher(WATCH_DEBOUNCE, [](const platform::WatchBatch&) {});
            ASSERT_TRUE(w) << w.error();
            // Noted before install, because the move leaves w empty. An address may be used again
            // after its watcher is destroyed; the newer name then replaces the old one.
            names[w->get()] = name;
            (void)state.install(tickets.at(name), std::move(*w));
        }
        auto slot = state.watcher.lock();
        ASSERT_TRUE(slot);
        std::string watching = **slot ? names[(**slot).get()] : "";
        EXPECT_EQ(watching, c.watching) << c.what;
    }
}

// A stop logs only when the slot holds a watcher, so the last check shows that the failed start
// left one there and that the request without a path did not remove it.
TEST_F(Watching, AMissingFolderFailsButLeavesAnIdleWatcher) {
    LogCapture log;
    EXPECT_EQ(err("start_watching", {{"path", dir.str() + "/missing"}}),
              "Watcher error: No such file or directory (os error 2)");
    EXPECT_EQ(err("start_watching", Json::object()),
              "invalid args `path` for command `start_watching`: command start_watching missing required key path");
    ok("stop_watching", Json::object());
    EXPECT_TRUE(log.has("File watcher stopped"));
}

namespace {

// The kernel judges the text when it is written out, so the flush must come before the stream's
// state is read, or a refused value would look accepted.
bool write_proc(const std::string& file, const std::string& text) {
    std::ofstream f(file);
    f << text;
    f.flush();
    return static_cast<bool>(f);
}

// Runs in a forked, single-threaded child: a user namespace of its own allows a tiny watch limit
// without touching the machine's. Returns "" on success, "skip: ..." or a failure.
std::string exhaust_watches(const fs::path& root) {
    // Read before unshare: in the new namespace these calls return the overflow ids until ids are
    // mapped.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER) != 0) return "skip: no user namespaces here";
    // The order matters: without privileges, gid_map can be written only after setgroups is
    // denied. A map line gives the id inside, the id outside and a length, so user 1000 writes "0
    // 1000 1".
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "skip: cannot map ids";
    if (!write_proc("/proc/sys/user/max_inotify_watches", "4")) return "skip: cannot lower the watch limit";

    LogCapture log;
    std::mutex m;
    std::condition_variable cv;
    std::vector<fs::path> seen;
    auto watcher =
        platform::create_debounced_watcher(std::chrono::milliseconds(100), [&](const platform::WatchBatch& b) {
            std::lock_guard<std::mutex> l(m);
            if (b) seen.insert(seen.end(), b->begin(), b->end());
            cv.notify_all();
        });
    if (!watcher) return "create: " + watcher.error();
    // Must succeed although the caller's tree has 1 + 10 + 10 = 21 folders and the limit is 4.
    if (auto ok = (*watcher)->watch_recursive(root); !ok) return "watch: " + ok.error();
    fs::create_directory(root / "late");  // one more folder to add: the limit is met again
    write_bytes(root / "file.txt", "x");
    std::unique_lock<std::mutex> l(m);
    bool reported = cv.wait_for(l, std::chrono::seconds(5),
                                [&] { return std::find(seen.begin(), seen.end(), root / "file.txt") != seen.end(); });
    // A callback under way needs m to finish, so m must not be held while the watcher is taken
    // down.
    l.unlock();
    watcher->reset();
    if (!reported) return "a change in a watched folder was not reported";
    int warnings = 0;
    for (const auto& line : log.lines())
        if (line.find("inotify watch limit reached") != std::string::npos) ++warnings;
    if (warnings != 1) return "limit logged " + std::to_string(warnings) + " times";
    return "";
}

}  // namespace

TEST(WatcherLimits, RunningOutOfWatchesIsLoggedOnceAndTheRestIsServed) {
    TempDir dir;
    for (int i = 0; i < 10; ++i) fs::create_directories(dir / ("d" + std::to_string(i)) / "sub");
    std::string result = in_child([&] { return exhaust_watches(dir.path()); });
    ASSERT_NE(result, "the child crashed");
    if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
}
