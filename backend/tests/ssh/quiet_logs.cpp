// Each test opens a database; its info lines would drown the test output.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace {
struct QuietLogs : ::testing::Environment {
    void SetUp() override { spdlog::set_level(spdlog::level::warn); }
};
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new QuietLogs);
}  // namespace
