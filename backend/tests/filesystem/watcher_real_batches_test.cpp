// The watcher on real folders: real git work raises "git-changed" alone, and every ignored folder
// stays quiet while "vendor" (ignored by statistics only) does not. How bursts are debounced is
// the table of platform/watcher_debounce_test.cpp, on times of its own.
//
// Absence is shown without waiting for time to pass: the change that must stay unreported is made
// first, then a change that must be reported; once that one arrives, the first would have too.
#include "filesystem/watching.hpp"

using namespace moriv;
using namespace moriv::test;
using namespace std::chrono_literals;

namespace {

using RealWatching = Watching;

}  // namespace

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
    ASSERT_TRUE(sink->wait_count("git-changed", 2));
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
