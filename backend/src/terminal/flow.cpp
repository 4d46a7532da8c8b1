#include "terminal/flow.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "lib/work_queue.hpp"

namespace moriv {

std::size_t utf16_length(std::string_view utf8) {
    auto units = [](unsigned char c) {
        // one unit per character start, and a second for characters beyond the basic plane
        return static_cast<std::size_t>((c & 0xC0) != 0x80) + static_cast<std::size_t>(c >= 0xF0);
    };
    std::size_t n = 0, i = 0;
    const std::size_t size = utf8.size();
    // Eight ASCII bytes at a time are eight units: most output is ASCII.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + i, 8);
        if (!(word & kHigh)) {
            n += 8;
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) n += units(static_cast<unsigned char>(utf8[i + k]));
    }
    for (; i < size; ++i) n += units(static_cast<unsigned char>(utf8[i]));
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

std::shared_ptr<OutputCoalescer> OutputCoalescer::create(Emit emit, std::shared_ptr<OutputWindow> window) {
    return std::make_shared<OutputCoalescer>(std::move(emit), std::move(window));
}

void OutputCoalescer::add(std::string text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> l(m_);
    if (pending_.empty()) pending_ = std::move(text);
    else pending_ += text;
    auto now = std::chrono::steady_clock::now();
    bool behind = window_ && window_->outstanding() > kCoalesceBytes;
    if (!behind || pending_.size() >= kCoalesceBytes || now - last_emit_ >= kCoalesceDelay) {
        flush_locked();
        return;
    }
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
    emit_(std::move(text));
}

void OutputCoalescer::timer_due() {
    std::lock_guard<std::mutex> l(m_);
    armed_ = false;
    flush_locked();
}

}  // namespace moriv
