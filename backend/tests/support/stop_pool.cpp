// Linked into every test program: the worker pool stops once all its tests have run, while the
// libraries its threads used are still whole. Left to the pool's own exit handler, a thread that
// had used OpenSSL (libssh) ends after OpenSSL's exit handler has freed its locks, and hangs or
// crashes in its thread-local clean-up. The program itself stops the pool before it returns.
#include <gtest/gtest.h>

#include <chrono>

#include "lib/work_queue.hpp"

namespace {

struct StopThePool : ::testing::Environment {
    void TearDown() override { moriv::WorkPool::shared().stop(std::chrono::seconds(2)); }
};

[[maybe_unused]] const auto* const stop_the_pool = ::testing::AddGlobalTestEnvironment(new StopThePool);

}  // namespace
