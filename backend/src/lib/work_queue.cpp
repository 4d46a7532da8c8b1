#include "lib/work_queue.hpp"

#include <spdlog/spdlog.h>

#include "platform/thread.hpp"

namespace moriv {

WorkQueue::WorkQueue(std::string name, unsigned threads) : name_(std::move(name)) {
    for (unsigned i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { work(); });
        platform::set_thread_name(workers_.back(), name_);
    }
}

WorkQueue::~WorkQueue() { shutdown(); }

void WorkQueue::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkQueue::shutdown() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    workers_.clear();
}

void WorkQueue::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> l(mutex_);
            ready_.wait(l, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            spdlog::error("{}: task failed: {}", name_, e.what());
        } catch (...) {
            spdlog::error("{}: task failed", name_);
        }
    }
}

}  // namespace moriv
