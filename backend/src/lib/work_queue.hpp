#pragma once
// The one pool of worker threads behind all background work: an Asio io_context run by a few
// threads for asynchronous work (SSH sessions, the devtools bridge, timers), plus one thread per
// slot of the queues that run blocking work (commands, updates). Blocking tasks therefore never
// hold every thread: the asynchronous work always has its own. Only the GTK main thread and the
// blocking readers of terminals run outside it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace moriv {

class WorkPool {
public:
    using Clock = std::chrono::steady_clock;

    // The process's pool, made on first use. Its threads start when the first work comes.
    static WorkPool& shared();

    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // For Asio objects (sockets, strands, timers); work on it must not block.
    boost::asio::io_context& io();
    // A short task that does not block.
    void post(std::function<void()> task);
    // Runs `task` on the pool once `due` has come; dropped when the pool stops first.
    void at(Clock::time_point due, std::function<void()> task);

    // The stop at quit: queues stop taking tasks; what they hold gets `grace` to finish, then the
    // rest is dropped and every thread is joined, unless one is still stuck in a task past the
    // grace (it is counted in the log and left to the process's end). Work handed in later is
    // dropped, until resume().
    void stop(std::chrono::milliseconds grace);
    void resume();
    // True from a stop until resume().
    bool stopped() const;

    std::size_t threads() const;

    struct Lane;

private:
    friend class WorkQueue;
    explicit WorkPool(unsigned async_threads);
    ~WorkPool();
    void start_locked();
    void add_threads_locked(unsigned n);
    void join_done_locked();
    void retire(unsigned n);
    std::shared_ptr<Lane> open_lane(std::string name, unsigned width, std::chrono::microseconds warm);
    void close_lane(const std::shared_ptr<Lane>& lane);

    struct Worker;
    struct Io;
    std::unique_ptr<Io> io_;
    unsigned async_threads_;
    mutable std::mutex m_;
    std::condition_variable threads_done_;
    bool running_ = false;
    bool stopped_ = false;
    unsigned slots_ = 0;  // the widths of the open queues
    std::list<Worker> workers_;
    std::vector<std::weak_ptr<Lane>> lanes_;
};

// A queue of blocking tasks on the shared pool: at most `width` run at once, taken in arrival
// order; with width 1 the queue is serial. A queue kept `warm` holds a slot's thread awake that
// long after its last task (yielding to any other thread that wants the processor): a task
// handed in meanwhile starts at once, where the wake of a sleeping thread costs tens of
// microseconds on a virtual machine.
class WorkQueue {
public:
    WorkQueue(std::string name, unsigned width, std::chrono::microseconds warm = {});
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void post(std::function<void()> task);
    // Stops taking tasks; the queued ones still run (until the pool's stop).
    void close();
    // Stops taking tasks and waits until those already queued have run.
    void shutdown();

private:
    std::shared_ptr<WorkPool::Lane> lane_;
};

}  // namespace moriv
