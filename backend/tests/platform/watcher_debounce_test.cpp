// The debounce rule on given times: which paths reach the handler, when, and in which batches.
// The watcher's thread runs this rule on the steady clock; here each row runs it as that thread
// would (changes as they come, a look whenever one falls due), with no time passing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/inotify_watcher.hpp"

using moriv::platform::DebounceQueue;
namespace fs = std::filesystem;

namespace {

struct Change {
    int at_ms;
    std::vector<fs::path> paths;
};

struct Delivery {
    int at_ms;
    std::vector<fs::path> paths;
    bool operator==(const Delivery&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Delivery& d) {
    os << d.at_ms << "ms:";
    for (const auto& p : d.paths) os << " " << p.string();
    return os;
}

// The watcher's loop on a clock of our own: a change is taken in (and the queue looked at, if a
// look is due then), or else the next look is made; until nothing waits and nothing is to come.
std::vector<Delivery> run(int window_ms, const std::vector<Change>& changes) {
    DebounceQueue queue{std::chrono::milliseconds(window_ms)};
    auto at = [](int ms) { return DebounceQueue::Time{} + std::chrono::milliseconds(ms); };
    auto ms_of = [](DebounceQueue::Time t) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
    };
    std::vector<Delivery> out;
    std::size_t next = 0;
    while (true) {
        auto look = queue.next_look();
        DebounceQueue::Time now;
        if (next < changes.size() && (!look || at(changes[next].at_ms) <= *look)) {
            now = at(changes[next].at_ms);
            for (const auto& p : changes[next].paths) queue.change(p, now);
            ++next;
        } else if (look) {
            now = *look;
        } else {
            return out;
        }
        auto due = queue.take_due(now);
        if (!due.empty()) out.push_back({ms_of(now), std::move(due)});
    }
}

}  // namespace

TEST(WatcherDebounce, WhatIsDeliveredWhen) {
    // Forty files each rewritten ten times within a quarter of the window: four hundred changes.
    std::vector<fs::path> files;
    std::vector<Change> burst;
    for (int i = 0; i < 40; ++i) files.push_back(fs::path("/p/src") / ("file" + std::to_string(i) + ".ts"));
    for (int round = 0; round < 10; ++round) burst.push_back({round * 12, files});
    burst.push_back({1000, {"/p/sentinel"}});
    std::vector<fs::path> sorted_files = files;
    std::sort(sorted_files.begin(), sorted_files.end());

    // A build log written every 10 ms for 400 ms, eight windows of 50 ms: never quiet for one.
    std::vector<Change> steady;
    for (int i = 0; i < 40; ++i) steady.push_back({i * 10, {"/p/build.log"}});

    struct Case {
        std::string what;
        int window_ms;
        std::vector<Change> changes;
        std::vector<Delivery> expected;
    } cases[] = {
        {"one change, once quiet for the window", 500, {{0, {"/p/a"}}}, {{500, {"/p/a"}}}},
        {"each path of a burst once, all in one batch; a later change alone",
         500,
         burst,
         {{625, sorted_files}, {1500, {"/p/sentinel"}}}},
        {"a path that keeps changing, once per window while it does, then once quiet",
         50,
         steady,
         {{60, {"/p/build.log"}},
          {130, {"/p/build.log"}},
          {200, {"/p/build.log"}},
          {270, {"/p/build.log"}},
          {340, {"/p/build.log"}},
          {446, {"/p/build.log"}}}},
        {"each path when it falls due", 500, {{0, {"/p/a"}}, {300, {"/p/b"}}}, {{500, {"/p/a"}}, {875, {"/p/b"}}}},
        {"a change after its delivery is delivered again",
         500,
         {{0, {"/p/a"}}, {600, {"/p/a"}}},
         {{500, {"/p/a"}}, {1100, {"/p/a"}}}},
        {"one batch holds each path once", 500, {{0, {"/p/a", "/p/a", "/p/b"}}}, {{500, {"/p/a", "/p/b"}}}},
        {"a window under four milliseconds is looked at every millisecond", 2, {{0, {"/p/a"}}}, {{2, {"/p/a"}}}},
        {"nothing changed, nothing delivered", 500, {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.window_ms, c.changes), c.expected) << c.what;
}

TEST(WatcherDebounce, NoLookBeforeItIsDue) {
    DebounceQueue queue{std::chrono::milliseconds(500)};
    DebounceQueue::Time t0{};
    EXPECT_EQ(queue.next_look(), std::nullopt);
    queue.change("/p/a", t0);
    EXPECT_EQ(queue.next_look(), t0 + std::chrono::milliseconds(125));
    // Long past due, but the look is not taken early: a late look finds it due at once.
    EXPECT_TRUE(queue.take_due(t0 + std::chrono::milliseconds(124)).empty());
    EXPECT_EQ(queue.take_due(t0 + std::chrono::seconds(10)), std::vector<fs::path>{"/p/a"});
    EXPECT_EQ(queue.next_look(), std::nullopt);
}
