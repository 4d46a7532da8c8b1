#include "lib/work_queue.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <optional>

#include "platform/thread.hpp"

namespace moriv {

namespace asio = boost::asio;

namespace {

// Set by a retiring task: the worker that ran it ends after it.
thread_local bool t_retire = false;

// How long the tasks still queued at the process's exit get, when nobody stopped the pool before.
constexpr std::chrono::milliseconds kExitGrace{2000};

template <class F>
void run_guarded(const std::string& name, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        spdlog::error("{}: task failed: {}", name, e.what());
    } catch (...) {
        spdlog::error("{}: task failed", name);
    }
}

}  // namespace

struct WorkPool::Io {
    asio::io_context ctx;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
};

struct WorkPool::Worker {
    platform::Thread thread;
    bool done = false;
};

struct WorkPool::Lane {
    WorkPool* pool;
    std::string name;
    unsigned width;
    std::chrono::microseconds warm{0};
    // Set when a task comes, or the queue closes, while a slot is kept warm.
    std::atomic<bool> poked{false};
    std::mutex m;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    unsigned running = 0;
    bool closed = false;
    bool abandoned = false;  // the pool stopped: what is left is dropped
    bool released = false;   // the queue is gone; its slots go back once it is idle

    bool idle_locked() const { return (queue.empty() && running == 0) || abandoned; }

    // One slot's turn on a pool thread: its task, then the next ones of the queue while there are
    // any, each on the same thread.
    static void run(const std::shared_ptr<Lane>& lane, std::function<void()> task) {
        asio::post(lane->pool->io(), [lane, task = std::move(task)]() mutable {
            do {
                bool skip;
                {
                    std::lock_guard<std::mutex> l(lane->m);
                    skip = lane->abandoned;
                }
                if (!skip) run_guarded(lane->name, task);
                task = nullptr;  // what the task holds goes before its slot is free
            } while (next(lane, task));
        });
    }

    // After a task: the next one takes its slot, else the slot is free. A warm queue first keeps
    // its slot a while for a task to come, so that one starts without waking a sleeping thread.
    static bool next(const std::shared_ptr<Lane>& lane, std::function<void()>& task) {
        bool give_back = false;
        {
            std::unique_lock<std::mutex> l(lane->m);
            if (lane->queue.empty() && lane->warm.count() > 0 && !lane->closed && !lane->abandoned) {
                lane->poked.store(false, std::memory_order_relaxed);
                l.unlock();
                keep_warm(*lane);
                l.lock();
            }
            if (!lane->queue.empty() && !lane->abandoned) {
                task = std::move(lane->queue.front());
                lane->queue.pop_front();
            } else {
                --lane->running;
                give_back = lane->released && lane->idle_locked();
            }
        }
        lane->idle.notify_all();
        if (task) return true;
        if (give_back) lane->pool->close_lane(lane);
        return false;
    }

    // Polls for a task without sleeping, giving way to any other thread that wants the processor.
    static void keep_warm(const Lane& lane) {
        const auto until = Clock::now() + lane.warm;
        while (!lane.poked.load(std::memory_order_acquire) && Clock::now() < until) std::this_thread::yield();
    }

    void poke_locked() { poked.store(true, std::memory_order_release); }
};

WorkPool& WorkPool::shared() {
    // Never destroyed: work may still be handed in while the process exits. Stopped at exit
    // unless the application has stopped it already.
    static WorkPool* pool = [] {
        auto* p = new WorkPool(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u));
        std::atexit(+[] { WorkPool::shared().stop(kExitGrace); });
        return p;
    }();
    return *pool;
}

WorkPool::WorkPool(unsigned async_threads) : io_(std::make_unique<Io>()), async_threads_(async_threads) {}

WorkPool::~WorkPool() { stop(kExitGrace); }

asio::io_context& WorkPool::io() {
    std::lock_guard<std::mutex> l(m_);
    start_locked();
    return io_->ctx;
}

void WorkPool::post(std::function<void()> task) {
    asio::post(io(), [task = std::move(task)] { run_guarded("moriv-work", task); });
}

void WorkPool::at(Clock::time_point due, std::function<void()> task) {
    auto timer = std::make_shared<asio::steady_timer>(io(), due);
    timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& ec) {
        if (!ec) run_guarded("moriv-work", task);
    });
}

std::size_t WorkPool::threads() const {
    std::lock_guard<std::mutex> l(m_);
    std::size_t n = 0;
    for (const auto& w : workers_)
        if (!w.done) ++n;
    return n;
}

void WorkPool::start_locked() {
    join_done_locked();
    if (running_ || stopped_) return;
    running_ = true;
    io_->ctx.restart();
    io_->guard.emplace(asio::make_work_guard(io_->ctx));
    add_threads_locked(async_threads_ + slots_);
}

void WorkPool::add_threads_locked(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        workers_.emplace_back();
        Worker* w = &workers_.back();
        w->thread = platform::Thread("moriv-work", [this, w] {
            // A write to a socket or pipe the peer closed fails with EPIPE instead of ending the program.
            platform::ignore_broken_pipe_in_this_thread();
            for (;;) {
                std::size_t ran = 0;
                try {
                    ran = io_->ctx.run_one();
                } catch (const std::exception& e) {
                    spdlog::error("moriv-work: handler failed: {}", e.what());
                    ran = 1;
                } catch (...) {
                    spdlog::error("moriv-work: handler failed");
                    ran = 1;
                }
                if (ran == 0 || t_retire) break;
            }
            std::lock_guard<std::mutex> l(m_);
            w->done = true;
            threads_done_.notify_all();
        });
    }
}

void WorkPool::join_done_locked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done) {
            if (it->thread.joinable()) it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void WorkPool::retire(unsigned n) {
    for (unsigned i = 0; i < n; ++i) asio::post(io_->ctx, [] { t_retire = true; });
}

std::shared_ptr<WorkPool::Lane> WorkPool::open_lane(std::string name, unsigned width, std::chrono::microseconds warm) {
    auto lane = std::make_shared<Lane>();
    lane->pool = this;
    lane->name = std::move(name);
    lane->width = std::max(width, 1u);
    lane->warm = warm;
    std::lock_guard<std::mutex> l(m_);
    std::erase_if(lanes_, [](const std::weak_ptr<Lane>& w) { return w.expired(); });
    lanes_.push_back(lane);
    slots_ += lane->width;
    if (running_) add_threads_locked(lane->width);
    return lane;
}

void WorkPool::close_lane(const std::shared_ptr<Lane>& lane) {
    std::lock_guard<std::mutex> l(m_);
    std::erase_if(lanes_, [&](const std::weak_ptr<Lane>& w) {
        auto s = w.lock();
        return !s || s == lane;
    });
    slots_ -= lane->width;
    if (running_) retire(lane->width);
}

void WorkPool::stop(std::chrono::milliseconds grace) {
    std::vector<std::shared_ptr<Lane>> lanes;
    {
        std::lock_guard<std::mutex> l(m_);
        if (!running_) {
            stopped_ = true;
            return;
        }
        for (auto& w : lanes_)
            if (auto s = w.lock()) lanes.push_back(std::move(s));
    }
    const auto deadline = Clock::now() + grace;
    for (auto& lane : lanes) {
        std::lock_guard<std::mutex> l(lane->m);
        lane->closed = true;
        lane->poke_locked();
    }
    for (auto& lane : lanes) {
        std::unique_lock<std::mutex> l(lane->m);
        if (!lane->idle.wait_until(l, deadline, [&] { return lane->idle_locked(); }))
            spdlog::warn("{}: {} task(s) still running at quit", lane->name, lane->running);
    }
    for (auto& lane : lanes) {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> l(lane->m);
            lane->abandoned = true;
            lane->poke_locked();
            dropped.swap(lane->queue);
        }
        lane->idle.notify_all();
    }
    std::unique_lock<std::mutex> l(m_);
    io_->guard.reset();
    io_->ctx.stop();
    threads_done_.wait_until(l, deadline, [&] {
        return std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.done; });
    });
    join_done_locked();
    if (!workers_.empty())
        spdlog::warn("moriv-work: {} thread(s) stuck in a task at quit, left to the exit", workers_.size());
    running_ = false;
    stopped_ = true;
}

bool WorkPool::stopped() const {
    std::lock_guard<std::mutex> l(m_);
    return stopped_;
}

void WorkPool::resume() {
    std::lock_guard<std::mutex> l(m_);
    stopped_ = false;
    start_locked();
}

using Lane = WorkPool::Lane;

WorkQueue::WorkQueue(std::string name, unsigned width, std::chrono::microseconds warm)
    : lane_(WorkPool::shared().open_lane(std::move(name), width, warm)) {}

WorkQueue::~WorkQueue() {
    // Never waits: the tasks still queued run on, and the slots go back once they are done.
    close();
    bool idle;
    {
        std::lock_guard<std::mutex> l(lane_->m);
        if (lane_->released) return;
        lane_->released = true;
        idle = lane_->idle_locked();
    }
    if (idle) lane_->pool->close_lane(lane_);
}

void WorkQueue::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> l(lane_->m);
        if (lane_->closed) return;
        if (lane_->running >= lane_->width) {
            lane_->queue.push_back(std::move(task));
            lane_->poke_locked();
            return;
        }
        ++lane_->running;
    }
    Lane::run(lane_, std::move(task));
}

void WorkQueue::close() {
    std::lock_guard<std::mutex> l(lane_->m);
    lane_->closed = true;
    lane_->poke_locked();
}

void WorkQueue::shutdown() {
    std::unique_lock<std::mutex> l(lane_->m);
    lane_->closed = true;
    lane_->poke_locked();
    lane_->idle.wait(l, [&] { return lane_->idle_locked(); });
}

}  // namespace moriv
