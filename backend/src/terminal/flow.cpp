#include "terminal/flow.hpp"

#include <queue>
#include <thread>
#include <utility>
#include <vector>

namespace moriv {

std::size_t utf16_length(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++n;  // one unit per character start
        if (c >= 0xF0) ++n;           // and a second for characters beyond the basic plane
    }
    return n;
}

void OutputWindow::sent(std::size_t units) {
    std::lock_guard<std::mutex> l(m_);
    outstanding_ += units;
    if (outstanding_ > high_) holding_ = true;
}

void OutputWindow::taken(std::size_t units) {
    {
        std::lock_guard<std::mutex> l(m_);
        outstanding_ = units >= outstanding_ ? 0 : outstanding_ - units;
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

// One thread serves the delayed flushes of every terminal. Never destroyed: readers may still
// call in while the process exits.
class CoalesceTimer {
public:
    static CoalesceTimer& get() {
        static CoalesceTimer* timer = new CoalesceTimer;
        return *timer;
    }

    void arm(std::chrono::steady_clock::time_point due, std::weak_ptr<OutputCoalescer> who) {
        {
            std::lock_guard<std::mutex> l(m_);
            queue_.push({due, std::move(who)});
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        cv_.notify_one();
    }

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        std::weak_ptr<OutputCoalescer> who;
        bool operator>(const Entry& o) const { return due > o.due; }
    };

    void run() {
        std::unique_lock<std::mutex> l(m_);
        while (true) {
            if (queue_.empty()) {
                cv_.wait(l, [&] { return !queue_.empty(); });
                continue;
            }
            auto due = queue_.top().due;
            if (std::chrono::steady_clock::now() < due) {
                cv_.wait_until(l, due);
                continue;
            }
            auto who = queue_.top().who.lock();
            queue_.pop();
            l.unlock();
            if (who) who->timer_due();
            l.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
    std::thread thread_;
};

std::shared_ptr<OutputCoalescer> OutputCoalescer::create(Emit emit, std::shared_ptr<OutputWindow> window) {
    return std::make_shared<OutputCoalescer>(std::move(emit), std::move(window));
}

void OutputCoalescer::add(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> l(m_);
    pending_ += text;
    auto now = std::chrono::steady_clock::now();
    bool behind = window_ && window_->outstanding() > kCoalesceBytes;
    if (!behind || pending_.size() >= kCoalesceBytes || now - last_emit_ >= kCoalesceDelay) {
        flush_locked();
        return;
    }
    if (!armed_) {
        armed_ = true;
        CoalesceTimer::get().arm(last_emit_ + kCoalesceDelay, weak_from_this());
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
    emit_(text);
}

void OutputCoalescer::timer_due() {
    std::lock_guard<std::mutex> l(m_);
    armed_ = false;
    flush_locked();
}

}  // namespace moriv
