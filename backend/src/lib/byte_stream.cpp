/*
 * Passes bytes from writers to a reader that never blocks for data: read takes what is there, and
 * on an empty open stream notes that the reader waits. The next write, wake or close that finds
 * this note runs the callback once. One mutex guards the state, and callbacks run after it is
 * released, so they may call back into the stream.
 */
#include "lib/byte_stream.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace moriv {

// The caller holds m_ and runs the result after unlocking. Clearing waiting_ means no second wake
// until a read finds the stream empty again.
std::function<void()> ByteStream::take_wake_locked() {
    if (!waiting_) return {};
    waiting_ = false;
    return wake_;
}

bool ByteStream::write(std::string_view bytes, bool more) {
    std::function<void()> woken;
    {
        std::lock_guard<std::mutex> l(m_);
        if (abandoned_) return false;
        if (closed_ || bytes.empty()) return true;
        buf_.append(bytes);
        // With `more` set, the reader sleeps on until kWakeBytes are unread; wake() releases a
        // smaller remainder.
        if (!more || buf_.size() - head_ >= kWakeBytes) woken = take_wake_locked();
    }
    if (woken) woken();
    return true;
}

void ByteStream::wake() {
    std::function<void()> woken;
    {
        std::lock_guard<std::mutex> l(m_);
        if (buf_.size() > head_) woken = take_wake_locked();
    }
    if (woken) woken();
}

void ByteStream::close() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return;
        closed_ = true;
        wake = take_wake_locked();
    }
    if (wake) wake();
}

ByteStream::Read ByteStream::read(char* out, std::size_t max) {
    std::lock_guard<std::mutex> l(m_);
    std::size_t have = buf_.size() - head_;
    if (have > 0 && max > 0) {
        std::size_t n = std::min(have, max);
        std::memcpy(out, buf_.data() + head_, n);
        head_ += n;
        // The buffer is emptied whole, or shifted once its read part is the larger one.
        if (head_ == buf_.size()) {
            buf_.clear();
            head_ = 0;
        } else if (head_ > buf_.size() / 2) {
            // Shifting only past the halfway mark keeps copying cheap: with 10 bytes held and 6
            // read, 4 are moved.
            buf_.erase(0, head_);
            head_ = 0;
        }
        return {Status::Data, n};
    }
    if (closed_) return {Status::Ended, 0};
    // Set under the same lock as the empty check, so a write cannot slip in between and leave the
    // reader unwoken.
    waiting_ = true;
    return {Status::Empty, 0};
}

void ByteStream::set_wake(std::function<void()> wake) {
    std::lock_guard<std::mutex> l(m_);
    wake_ = std::move(wake);
}

void ByteStream::abandon() {
    std::function<void()> old;
    {
        std::lock_guard<std::mutex> l(m_);
        abandoned_ = true;
        waiting_ = false;
        buf_.clear();
        head_ = 0;
        old = std::move(wake_);
        wake_ = nullptr;
    }
    // Destroyed outside the lock: it may hold the reader's last reference.
}

bool ByteStream::closed() const {
    std::lock_guard<std::mutex> l(m_);
    return closed_;
}

std::size_t ByteStream::buffered() const {
    std::lock_guard<std::mutex> l(m_);
    return buf_.size() - head_;
}

}  // namespace moriv
