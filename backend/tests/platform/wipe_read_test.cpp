// The bounded read's wipe option, watched from the heap: while a read runs, every block this
// program frees is searched for a marker the file holds.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/file_read.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr std::string_view kMarker = "MORIV-KEY-MARKER-7f3a9c";

thread_local bool g_watching = false;
thread_local int g_freed_with_marker = 0;

void look_at(void* p) {
    if (!p || !g_watching) return;
    const std::size_t size = ::malloc_usable_size(p);
    std::string_view block(static_cast<const char*>(p), size);
    if (block.find(kMarker) != std::string_view::npos) ++g_freed_with_marker;
}

// Freed blocks that still held the marker during one read.
template <typename Read>
int freed_copies(Read read) {
    g_freed_with_marker = 0;
    g_watching = true;
    read();
    g_watching = false;
    return g_freed_with_marker;
}

}  // namespace

void operator delete(void* p) noexcept {
    look_at(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    look_at(p);
    std::free(p);
}

using namespace moriv::platform;
using moriv::test::TempDir;

TEST(FileRead, WipeLeavesNoCopyInFreedMemory) {
    TempDir dir;
    // Large enough that a growing string reallocates a few times on the way.
    std::string secret = std::string(kMarker) + std::string(300000, 'k');
    const std::string key = (dir / "key").string();
    moriv::test::write_bytes(dir / "key", secret);
    const std::uint64_t limit = 1 << 20;

    // What the test sees without the option: copies left behind by the growing buffer.
    EXPECT_GT(freed_copies([&] {
                  auto r = read_regular_file(key, limit);
                  ASSERT_TRUE(r);
                  wipe(*r);
              }),
              0);
    EXPECT_EQ(freed_copies([&] {
                  auto r = read_regular_file(key, limit, {.wipe = true});
                  ASSERT_TRUE(r);
                  EXPECT_EQ(*r, secret);
                  wipe(*r);
              }),
              0);
}

TEST(FileRead, WipeReadsTheSameAsAPlainRead) {
    TempDir dir;
    const std::string small = (dir / "small").string();
    moriv::test::write_bytes(dir / "small", "hello");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /proc files report no size: the wiping read grows its buffer by hand for them.
    for (const std::string& path :
         {small, fifo, dir.str(), (dir / "missing").string(), std::string("/proc/self/cmdline")}) {
        for (std::uint64_t limit : {std::uint64_t{3}, std::uint64_t{1} << 20}) {
            auto plain = read_regular_file(path, limit);
            auto wiped = read_regular_file(path, limit, {.wipe = true});
            ASSERT_EQ(plain.has_value(), wiped.has_value()) << path << " " << limit;
            if (plain) {
                EXPECT_EQ(*plain, *wiped) << path;
            } else {
                EXPECT_EQ(plain.error().kind, wiped.error().kind) << path;
                EXPECT_EQ(plain.error().os_errno, wiped.error().os_errno) << path;
            }
        }
    }
}
