// The watcher on real folders: a burst collapses per path, real git work raises "git-changed"
// alone, and every ignored folder stays quiet while "vendor" (ignored by statistics only) does not.
//
// Absence is shown without waiting for time to pass: the change that must stay unreported is made
// first, then a change that must be reported; once that one arrives, the first would have too.
#include "filesystem/watcher.hpp"
#include "files/support.hpp"

using namespace moriv;
using namespace moriv::test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> names_of(const std::vector<CapturingSink::Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name);
    return out;
}

struct RealWatching : CommandFixture {
    TempDir dir;
    ~RealWatching() override { (void)call("stop_watching", Json::object()); }
    bool wait_event(const std::string& name) {
        return sink->wait_for([&](const CapturingSink::Event& e) { return e.name == name && e.payload == dir.str(); });
    }
};

// Every path the platform watcher delivers, with how often and in how many batches.
struct Deliveries {
    std::mutex m;
    std::condition_variable cv;
    std::map<fs::path, int> seen;
    int batches = 0;

    platform::WatchHandler handler() {
        return [this](const platform::WatchBatch& b) {
            std::lock_guard<std::mutex> l(m);
            if (!b) return;
            ++batches;
            for (const auto& p : *b) ++seen[p];
            cv.notify_all();
        };
    }
    bool wait_for(const fs::path& p) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, 5s, [&] { return seen.contains(p); });
    }
};

}  // namespace

TEST(WatcherBurst, EachPathOfABurstIsDeliveredOnce) {
    TempDir dir;
    fs::create_directories(dir / "src");
    Deliveries got;
    auto watcher = platform::create_debounced_watcher(WATCH_DEBOUNCE, got.handler());
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE((*watcher)->watch_recursive(dir.path()));

    // Forty files, each rewritten ten times over about a third of a window: four hundred writes.
    std::vector<fs::path> files;
    for (int i = 0; i < 40; ++i) files.push_back(dir / "src" / ("file" + std::to_string(i) + ".ts"));
    auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 10; ++round) {
        for (const auto& f : files) write_bytes(f, std::to_string(round));
        std::this_thread::sleep_for(WATCH_DEBOUNCE / 40);
    }
    // On a machine so busy that the burst outlived the window, a second delivery is due.
    bool outlived = std::chrono::steady_clock::now() - started >= WATCH_DEBOUNCE;
    for (const auto& f : files) ASSERT_TRUE(got.wait_for(f)) << f;

    // Anything still due from the burst falls due before this later change.
    write_bytes(dir / "sentinel", "x");
    ASSERT_TRUE(got.wait_for(dir / "sentinel"));
    if (outlived) GTEST_SKIP() << "the burst took longer than the window";
    std::lock_guard<std::mutex> l(got.m);
    for (const auto& f : files) EXPECT_EQ(got.seen[f], 1) << f;
    EXPECT_LT(got.batches, 10);  // the 400 writes arrive in a handful of batches, not one each
}

TEST(WatcherBurst, APathThatKeepsChangingIsDeliveredWhileItDoes) {
    TempDir dir;
    Deliveries got;
    auto watcher = platform::create_debounced_watcher(50ms, got.handler());
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE((*watcher)->watch_recursive(dir.path()));
    fs::path log = dir / "build.log";
    // Eight windows of steady writing: never quiet, so only the spanning rule delivers it.
    int during = 0;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        write_bytes(log, std::to_string(i));
        std::this_thread::sleep_for(10ms);
    }
    auto windows = (std::chrono::steady_clock::now() - started) / 50ms;
    {
        std::lock_guard<std::mutex> l(got.m);
        during = got.seen[log];
    }
    write_bytes(dir / "sentinel", "x");
    ASSERT_TRUE(got.wait_for(dir / "sentinel"));
    std::lock_guard<std::mutex> l(got.m);
    EXPECT_GE(during, 2);
    EXPECT_LE(got.seen[log], windows + 2);  // about once per window, not once per write
}

TEST_F(RealWatching, RealGitWorkRaisesOnlyGitChanged) {
    isolate_git();
    init_repo(dir.path());
    write_bytes(dir / "a.txt", "one\n");
    ok("start_watching", {{"path", dir.str()}});

    // Staging and committing write inside ".git" alone.
    git(dir.path(), {"add", "a.txt"});
    ASSERT_TRUE(wait_event("git-changed"));
    git(dir.path(), {"commit", "-q", "-m", "first"});
    // The commit's own changes fall due no later than this one, which closes the record.
    write_bytes(dir / ".git/after", "x");
    auto git_events = [&] {
        auto events = sink->events();
        return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.name == "git-changed"; });
    };
    for (int i = 0; i < 500 && git_events() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(git_events(), 2);
    for (const auto& e : sink->events()) EXPECT_EQ(e.name, "git-changed");
}

TEST_F(RealWatching, EveryIgnoredFolderStaysQuietButVendorDoesNot) {
    for (std::string_view name : WATCH_IGNORED_NAMES) fs::create_directories(dir / std::string(name) / "deep");
    fs::create_directories(dir / ".git");
    fs::create_directories(dir / "vendor");
    ok("start_watching", {{"path", dir.str()}});

    for (std::string_view name : WATCH_IGNORED_NAMES) {
        write_bytes(dir / std::string(name) / "file", "x");
        write_bytes(dir / std::string(name) / "deep" / "file", "x");
    }
    fs::create_directories(dir / "node_modules/pkg/.git");  // a nested repository counts as git
    write_bytes(dir / "node_modules/pkg/.git/HEAD", "x");
    ASSERT_TRUE(wait_event("git-changed"));
    EXPECT_EQ(names_of(sink->events()), std::vector<std::string>{"git-changed"});

    // Statistics skip "vendor"; the watcher does not.
    write_bytes(dir / "vendor/lib.go", "package lib");
    EXPECT_TRUE(wait_event("fs-changed"));
}
