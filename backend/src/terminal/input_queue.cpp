/*
 * Passes input to the terminal straight from push() or through a writer thread that takes queued
 * chunks one by one. Both paths decide under m_, so later input cannot overtake earlier input. The
 * thread's blocking write runs with m_ released, so push() can still queue meanwhile.
 */
#include "terminal/input_queue.hpp"

#include <spdlog/spdlog.h>

namespace moriv {

PtyInputQueue::PtyInputQueue(platform::PtyWriter writer) : writer_(std::move(writer)) {
    // Started in the body, once every member that run() uses is constructed.
    thread_ = platform::Thread("moriv-pty-write", [this] { run(); });
}

PtyInputQueue::~PtyInputQueue() {
    {
        std::lock_guard<std::mutex> l(m_);
        stopping_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool PtyInputQueue::push(std::string data) {
    if (data.empty()) return true;
    {
        std::lock_guard<std::mutex> l(m_);
        if (stopping_) return false;
        if (queue_.empty() && !writing_) {
            auto n = writer_.write_now(data);
            // Errors of a terminal whose child has gone are ignored, like the input itself.
            if (!n || *n == data.size()) return true;
            // Only the rest is queued: if 4 of 10 bytes were taken, 6 remain.
            data.erase(0, *n);
        }
        if (pending_bytes_ + data.size() > kMaxPendingBytes) {
            spdlog::warn("Terminal input dropped: {} bytes pending, {} more refused", pending_bytes_, data.size());
            return false;
        }
        pending_bytes_ += data.size();
        queue_.push_back(std::move(data));
    }
    cv_.notify_one();
    return true;
}

void PtyInputQueue::run() {
    while (true) {
        std::string chunk;
        {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            chunk = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
        }
        // Errors of a terminal whose child has gone are ignored, like the input itself.
        auto written = writer_.write_all(chunk);
        {
            std::lock_guard<std::mutex> l(m_);
            // Subtracted after the write, so the chunk in progress still counts towards the limit
            // in push().
            pending_bytes_ -= chunk.size();
            writing_ = false;
        }
        // Other failures lose this chunk only, and the thread goes on.
        if (!written && writer_.closed()) return;
    }
}

}  // namespace moriv
