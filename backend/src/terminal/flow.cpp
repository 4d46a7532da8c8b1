/*
 * Counts output sent to the page against what the page has taken, and joins reads while the page
 * lags. In the window, sent() starts a hold, taken() ends it, and wait_for_room() blocks in
 * between. The coalescer reads the window's count but never changes it.
 */
#include "terminal/flow.hpp"

#include <utility>

#include "lib/work_queue.hpp"

namespace moriv {

void OutputWindow::sent(std::size_t units) {
    std::lock_guard<std::mutex> l(m_);
    outstanding_ += units;
    if (outstanding_ > high_) holding_ = true;
}

void OutputWindow::taken(std::size_t units) {
    {
        std::lock_guard<std::mutex> l(m_);
        outstanding_ = units >= outstanding_ ? 0 : outstanding_ - units;
        // Between the marks the state stays as it was: by default a hold starts at 1048577 units
        // and ends at 262144.
        if (holding_ && outstanding_ <= low_) holding_ = false;
    }
    cv_.notify_all();
}

bool OutputWindow::wait_for_room() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return closed_ || !holding_; });
    return !closed_;
}

void OutputWindow::close() {
    {
        std::lock_guard<std::mutex> l(m_);
        closed_ = true;
    }
    cv_.notify_all();
}

std::size_t OutputWindow::outstanding() const {
    std::lock_guard<std::mutex> l(m_);
    return outstanding_;
}

bool OutputWindow::holding() const {
    std::lock_guard<std::mutex> l(m_);
    return holding_;
}

std::shared_ptr<OutputCoalescer> OutputCoalescer::create(Emit emit, std::shared_ptr<OutputWindow> window) {
    return std::make_shared<OutputCoalescer>(std::move(emit), std::move(window));
}

void OutputCoalescer::add(std::string text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> l(m_);
    if (pending_.empty()) pending_ = std::move(text);
    else pending_ += text;
    auto now = std::chrono::steady_clock::now();
    // Without a window the page never counts as behind, so each read goes out at once.
    bool behind = window_ && window_->outstanding() > kCoalesceBytes;
    // With 70000 units outstanding and the last emit 5 ms ago, a 100-byte read waits 11 ms more.
    if (!behind || pending_.size() >= kCoalesceBytes || now - last_emit_ >= kCoalesceDelay) {
        flush_locked();
        return;
    }
    // One timer at a time. A flush in between leaves it armed, so text added later goes out no
    // later than its own delay. The weak pointer lets the coalescer die first.
    if (!armed_) {
        armed_ = true;
        // The delayed flush is a timer of the shared worker pool.
        WorkPool::shared().at(last_emit_ + kCoalesceDelay, [who = weak_from_this()] {
            if (auto self = who.lock()) self->timer_due();
        });
    }
}

void OutputCoalescer::flush() {
    std::lock_guard<std::mutex> l(m_);
    flush_locked();
}

void OutputCoalescer::flush_locked() {
    if (pending_.empty()) return;
    last_emit_ = std::chrono::steady_clock::now();
    std::string text = std::move(pending_);
    pending_.clear();
    // Runs with m_ held, which keeps events in order; the callback must not call add() or flush()
    // on this object.
    emit_(std::move(text));
}

void OutputCoalescer::timer_due() {
    std::lock_guard<std::mutex> l(m_);
    armed_ = false;
    flush_locked();
}

}  // namespace moriv
