// The C heap's free blocks leave the resident set when released.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/heap.hpp"

namespace {

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace

// Every other block freed: the free ones lie between live ones, so the heap cannot shrink from
// its top and keeps their pages until they are released.
TEST(FreeHeap, ReleasesThePagesOfFreedBlocksBetweenLiveOnes) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "only glibc's heap is released";
#endif
    constexpr std::size_t kBlock = 64 * 1024;  // below the size served by a mapping of its own
    constexpr int kBlocks = 256;
    std::vector<char*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        auto* b = static_cast<char*>(std::malloc(kBlock));
        ASSERT_NE(b, nullptr);
        std::memset(b, 1, kBlock);
        blocks.push_back(b);
    }
    for (int i = 0; i < kBlocks; i += 2) std::free(blocks[i]);
    const long before = resident_bytes();
    moriv::platform::release_free_heap();
    const long released = before - resident_bytes();
    for (int i = 1; i < kBlocks; i += 2) std::free(blocks[i]);
    // 128 free blocks of 64 KiB: all but their edge pages go back.
    EXPECT_GT(released, static_cast<long>(kBlocks / 2 * kBlock / 2));
}
