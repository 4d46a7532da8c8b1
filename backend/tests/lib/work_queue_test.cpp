// A queue kept warm: its thread stays awake after a task and runs the next one handed in, in
// arrival order; closing the queue, shutting it down, dropping it or the pool's stop end the
// wait at once, however long the warm time.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "lib/work_queue.hpp"
#include "support/eventually.hpp"
#include "support/processes.hpp"

namespace moriv {
namespace {

using namespace std::chrono_literals;

long this_thread_id() { return ::syscall(SYS_gettid); }

// The scheduler state of one of our threads: R runs or waits for a processor, S sleeps.
char thread_state(long tid) {
    std::string stat = test::read_proc_stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

bool stays_awake(long tid) {
    for (int i = 0; i < 20; ++i) {
        if (thread_state(tid) != 'R') return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Runs one task on the queue and gives the thread it ran on.
long run_one(WorkQueue& q) {
    std::promise<long> ran;
    q.post([&] { ran.set_value(this_thread_id()); });
    return ran.get_future().get();
}

TEST(WarmWorkQueue, KeepsItsThreadAwakeForTheNextTask) {
    WorkQueue q("test-warm", 1, std::chrono::minutes(1));
    const long tid = run_one(q);
    EXPECT_TRUE(stays_awake(tid)) << "state " << thread_state(tid);
    EXPECT_EQ(run_one(q), tid) << "the next task went to another thread";
    q.shutdown();
}

TEST(WarmWorkQueue, SleepsAfterTheWarmTime) {
    WorkQueue q("test-warm", 1, 2ms);
    const long tid = run_one(q);
    EXPECT_TRUE(test::eventually([&] { return thread_state(tid) == 'S'; })) << "state " << thread_state(tid);
    q.shutdown();
}

TEST(WarmWorkQueue, KeepsArrivalOrder) {
    WorkQueue q("test-warm", 1, std::chrono::minutes(1));
    std::mutex m;
    std::vector<int> order;
    std::promise<void> last;
    constexpr int kTasks = 2000;
    for (int i = 0; i < kTasks; ++i) {
        q.post([&, i] {
            std::lock_guard<std::mutex> l(m);
            order.push_back(i);
            if (i == kTasks - 1) last.set_value();
        });
        // Some tasks come while the thread is busy, some while it is waiting awake.
        if (i % 7 == 0) std::this_thread::sleep_for(50us);
    }
    last.get_future().wait();
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
    q.shutdown();
}

TEST(WarmWorkQueue, EndsTheWaitAtOnceWhenTheQueueOrPoolStops) {
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<WorkQueue>&)> end;
    };
    const std::vector<Case> cases = {
        {"close", [](auto& q) { q->close(); }},
        {"shutdown", [](auto& q) { q->shutdown(); }},
        {"drop", [](auto& q) { q.reset(); }},
        {"pool stop", [](auto&) { WorkPool::shared().stop(std::chrono::seconds(30)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto q = std::make_unique<WorkQueue>("test-warm", 1, std::chrono::minutes(10));
        const long tid = run_one(*q);
        ASSERT_TRUE(stays_awake(tid));
        // The end returns although the warm time is far from over, and the thread goes to sleep
        // (or ends, with the pool).
        auto ended = std::async(std::launch::async, [&] { c.end(q); });
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_TRUE(test::eventually([&] {
            char s = thread_state(tid);
            return s == 'S' || s == '?';
        })) << "state "
            << thread_state(tid);
        if (WorkPool::shared().stopped()) {
            EXPECT_EQ(WorkPool::shared().threads(), 0u);
            WorkPool::shared().resume();
        }
        q.reset();
    }
}

}  // namespace
}  // namespace moriv
