#pragma once
// Keyboard input for one terminal, in arrival order. Input with nothing before it is written by
// the caller at once, as far as the terminal takes it without waiting (a typed key reaches the
// child without waking another thread); the rest goes to the terminal's own writer thread, so a
// child that stops reading its input can never hold up a command.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pty.hpp"
#include "platform/thread.hpp"

namespace moriv {

class PtyInputQueue {
public:
    // Input beyond this many pending bytes is dropped (with a warning) instead of growing
    // without bound behind a child that never reads.
    static constexpr std::size_t kMaxPendingBytes = 64u << 20;

    explicit PtyInputQueue(platform::PtyWriter writer);
    PtyInputQueue(const PtyInputQueue&) = delete;
    PtyInputQueue& operator=(const PtyInputQueue&) = delete;
    // Discards what is still queued and joins the writer thread. A write blocked on a full
    // terminal ends only when the terminal's master is released, so release that first.
    ~PtyInputQueue();

    // False when the input was dropped (queue full or stopped).
    bool push(std::string data);

private:
    void run();

    platform::PtyWriter writer_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    std::size_t pending_bytes_ = 0;
    bool stopping_ = false;
    bool writing_ = false;  // the writer thread holds a chunk
    platform::Thread thread_;
};

}  // namespace moriv
