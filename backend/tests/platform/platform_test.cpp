// The platform layer's own pieces against the real system: the user's folders, bounded reads,
// folder walks, random bytes and sized threads. (The login shell is covered through shell
// detection, the pseudo-terminal through the terminal tests.)
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/directory.hpp"
#include "platform/file_read.hpp"
#include "platform/gpu.hpp"
#include "platform/random.hpp"
#include "platform/thread.hpp"
#include "platform/user_dirs.hpp"
#include "support/scoped_env.hpp"

using namespace moriv::platform;
namespace fs = std::filesystem;
using moriv::test::ScopedEnv;

namespace {

// A folder for one test, removed with everything in it when the object goes. The process id and a
// random number in its name keep test runs at the same time apart.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        path =
            fs::temp_directory_path() / ("moriv-platform-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    // The error_code form does not throw for a failed removal, which in a destructor would end the
    // whole test program. A folder that cannot be removed stays behind without a word.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // The parent folders come first, so a name such as "d1/d2/d3/deep.txt" builds the whole chain.
    // The stream is a temporary: it is flushed and closed at the end of its statement, so the
    // bytes are in the file before the path is returned.
    std::string file(const std::string& name, const std::string& bytes) const {
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};

}  // namespace

TEST(UserDirs, HomeFromTheEnvironmentElseThePasswordDatabase) {
    std::optional<fs::path> from_db;
    {
        // With HOME unset the answer cannot come from the environment. It is kept as the value the
        // call with an empty HOME must give as well.
        ScopedEnv no_home("HOME", std::nullopt);
        from_db = home_dir();
        ScopedEnv empty("HOME", "");
        EXPECT_EQ(home_dir(), from_db) << "an empty HOME counts as none";
    }
    ASSERT_TRUE(from_db.has_value()) << "every test user has a password entry";
    EXPECT_TRUE(from_db->is_absolute());
    ScopedEnv home("HOME", "/some/where");
    EXPECT_EQ(home_dir(), fs::path("/some/where"));
}

TEST(UserDirs, ConfigAndStateFoldersFollowAbsoluteXdgOnly) {
    ScopedEnv home("HOME", "/h");
    struct Case {
        std::optional<std::string> xdg;
        fs::path want;
    };
    // Each row pairs a variable with the function that reads it, so both folders go through the
    // same four cases: absolute, relative, empty and unset. HOME is fixed to /h, which makes the
    // fallbacks known in full.
    const struct {
        const char* variable;
        std::optional<fs::path> (*folder)();
        std::vector<Case> cases;
    } folders[] = {
        {"XDG_CONFIG_HOME",
         &config_dir,
         {{"/x/config", "/x/config"},
          {"relative/config", "/h/.config"},
          {"", "/h/.config"},
          {std::nullopt, "/h/.config"}}},
        {"XDG_STATE_HOME",
         &state_dir,
         {{"/x/state", "/x/state"},
          {"relative/state", "/h/.local/state"},
          {"", "/h/.local/state"},
          {std::nullopt, "/h/.local/state"}}},
    };
    for (const auto& f : folders)
        for (const auto& c : f.cases) {
            ScopedEnv xdg(f.variable, c.xdg);
            EXPECT_EQ(f.folder(), c.want) << f.variable << "=" << c.xdg.value_or("(unset)");
        }
}

TEST(FileRead, RegularFilesUpToTheLimitOnly) {
    TempDir dir;
    auto small = dir.file("small.txt", "hello");
    // The 100 and 101 byte files lie on either side of the limit of 100 used below, so the limit
    // itself is still allowed.
    auto exact = dir.file("exact.bin", std::string(100, 'x'));
    auto over = dir.file("over.bin", std::string(101, 'x'));
    auto fifo = (dir.path / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using Kind = FileReadError::Kind;
    // The "?" stands in for a failed read: it matches neither "hello" nor a size of 100, so a
    // failure shows up as a mismatch.
    EXPECT_EQ(read_regular_file(small, 100).value_or("?"), "hello");
    EXPECT_EQ(read_regular_file(exact, 100).value_or("?").size(), 100u);
    struct Case {
        std::string path;
        Kind kind;
    } refused[] = {
        {over, Kind::TooLarge},
        {fifo, Kind::NotRegular},  // would block a plain open for reading
        {dir.path.string(), Kind::NotRegular},
        {(dir.path / "missing").string(), Kind::NotRegular},
    };
    for (const auto& c : refused) {
        auto r = read_regular_file(c.path, 100);
        ASSERT_FALSE(r.has_value()) << c.path;
        EXPECT_EQ(r.error().kind, c.kind) << c.path;
    }
    // A file that reports no size is still held to the limit while it is read.
    auto proc = read_regular_file("/proc/self/maps", 16);
    ASSERT_FALSE(proc.has_value());
    EXPECT_EQ(proc.error().kind, Kind::TooLarge);
}

TEST(Directory, ListingGivesNamesAndFoldersButFollowsNoLink) {
    TempDir dir;
    dir.file("a.txt", "1");
    fs::create_directory(dir.path / "sub");
    fs::create_directory_symlink(dir.path / "sub", dir.path / "link");
    auto list = list_dir(dir.path.string());
    ASSERT_TRUE(list.has_value());
    std::map<std::string, bool> got;
    for (const auto& e : *list) got[e.name] = e.is_dir;
    // The link points to a folder but must be listed as none. Gathering the entries in a map makes
    // the order of the listing irrelevant.
    EXPECT_EQ(got, (std::map<std::string, bool>{{"a.txt", false}, {"link", false}, {"sub", true}}));
    auto missing = list_dir((dir.path / "missing").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(Directory, WalkVisitsToTheDepthAndEntersOnlyWhatTheVisitorAllows) {
    TempDir dir;
    dir.file("top.txt", "12345");
    dir.file(".hidden/x", "");
    dir.file("skip/y", "");
    dir.file("d1/d2/d3/deep.txt", "");
    fs::create_symlink(dir.path / "top.txt", dir.path / "d1/link");
    std::set<std::string> seen;
    std::map<std::string, int> depth;
    TreeWalk how;
    // Depth counts from 0 at the entries of the root, so 1 still reaches d1/d2 and d1/link, while
    // d1/d2/d3 lies past it.
    how.max_depth = 1;
    how.skip_hidden = true;
    walk_tree(dir.path.string(), how, [&](const TreeEntry& e) {
        // Paths are taken relative to the temporary folder, whose name differs on each run.
        std::string rel = (fs::path(e.folder) / std::string(e.name)).lexically_relative(dir.path).string();
        seen.insert(rel);
        depth[rel] = e.depth;
        if (rel == "top.txt") {
            EXPECT_EQ(e.type, EntryType::File);
            EXPECT_EQ(e.size, 5u);
        }
        if (rel == "d1/link") {
            EXPECT_EQ(e.type, EntryType::Link);
        }
        // The answer decides whether a folder is entered, not whether it is reported: "skip" is
        // seen and "skip/y" is not. A hidden folder never gets this far, since skip_hidden keeps
        // .hidden out of the result altogether.
        return std::string(e.name) != "skip";
    });
    // d2 sits at the deepest visited level: seen, not entered.
    EXPECT_EQ(seen, (std::set<std::string>{"top.txt", "skip", "d1", "d1/d2", "d1/link"}));
    EXPECT_EQ(depth["d1/d2"], 1);
}

TEST(Random, FillsEveryByteAndHexHasTwoDigitsAByte) {
    std::set<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        auto hex = random_hex(16);
        ASSERT_TRUE(hex.has_value());
        EXPECT_EQ(hex->size(), 32u);
        EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos) << *hex;
        // A repeated key would leave the set smaller than eight.
        keys.insert(*hex);
    }
    EXPECT_EQ(keys.size(), 8u);
    // A large buffer comes back filled (all zero after a fill is beyond chance).
    std::vector<unsigned char> big(1 << 16, 0);
    ASSERT_TRUE(fill_random(big).has_value());
    // Random bytes are zero once in 256, which makes about 256 zeros in these 65536. The bound of
    // 1024 leaves wide room for chance, yet a stretch of 1024 bytes left unfilled would already
    // break it.
    std::size_t zeros = std::count(big.begin(), big.end(), 0);
    EXPECT_LT(zeros, big.size() / 64);
}

TEST(Thread, SizedThreadHasItsStackAndNameAndIsJoined) {
    std::size_t stack = 0;
    std::string name;
    bool ran = false;
    {
        // The thread writes to these locals without a lock. That holds only because they are read
        // after the inner block, whose end joins the thread; checks on them must stay outside it.
        auto t = SizedThread::start("a-long-thread-name-cut", 8u << 20, [&] {
            pthread_attr_t attr;
            if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
                ::pthread_attr_getstacksize(&attr, &stack);
                ::pthread_attr_destroy(&attr);
            }
            // Both the stack size and /proc/thread-self describe the calling thread, so they have
            // to be read in here.
            std::ifstream("/proc/thread-self/comm") >> name;
            ran = true;
        });
        ASSERT_TRUE(t.has_value());
    }  // the destructor joins
    EXPECT_TRUE(ran);
    EXPECT_GE(stack, 8u << 20);
    // Linux keeps 15 characters of a thread's name and pthread_setname_np refuses a longer one, so
    // the name has to be cut before it is set: here to "a-long-thread-n".
    EXPECT_EQ(name, std::string("a-long-thread-name-cut").substr(0, 15));
}

// The web view's WebGL is left on only with a render node: without one GL is drawn in software,
// slower than the page's own drawing.
TEST(Gpu, ARenderNodeIsWhatCounts) {
    // The folder to search is an argument, so made-up files stand in for devices and the result
    // does not depend on the machine's own graphics card.
    TempDir dir;
    EXPECT_FALSE(has_gpu_render_node((dir.path / "missing").string()));
    dir.file("dri/card0", "");
    dir.file("dri/by-path/pci-0000:00:02.0-render", "");
    EXPECT_FALSE(has_gpu_render_node((dir.path / "dri").string()))
        << "a display card or a link folder is no render node";
    dir.file("dri/renderD128", "");
    EXPECT_TRUE(has_gpu_render_node((dir.path / "dri").string()));
}
