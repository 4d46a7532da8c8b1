#pragma once
// Worker threads for commands: a serial queue (the command thread) and a small pool (the runtime).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace moriv {

class WorkQueue {
public:
    // `threads` workers take tasks in arrival order; with one worker the queue is serial.
    WorkQueue(std::string name, unsigned threads);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void post(std::function<void()> task);
    // Stops taking tasks, runs those already queued, joins the workers.
    void shutdown();

private:
    void work();
    std::string name_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace moriv
