#pragma once
// Flow control and coalescing of one terminal's output on its way to the page.
//
// OutputWindow: how much output is sent but not yet taken by the page's emulator. The reader
// waits before its next read while that is above the high mark, until it falls to the low one,
// so a flooding child blocks on its own writes instead of the page's memory growing. It counts
// from the first byte: a terminal no view has taken anything from yet holds as much and no more,
// and its child then blocks as it would in any terminal nobody reads.
//
// OutputCoalescer: while the page is behind (more than kCoalesceBytes outstanding in the window),
// the reads of one terminal are joined into fewer, larger events, in order, with a bounded delay
// (kCoalesceDelay or kCoalesceBytes, whichever comes first). A page that keeps up gets every read
// at once, so echoes are never delayed.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/utf8.hpp"

namespace moriv {

// Output is counted in UTF-16 code units: the length the page's strings have.
using platform::utf16_length;

class OutputWindow {
public:
    static constexpr std::size_t kHighMark = 1u << 20;
    static constexpr std::size_t kLowMark = 256u << 10;

    explicit OutputWindow(std::size_t high = kHighMark, std::size_t low = kLowMark) : high_(high), low_(low) {}

    void sent(std::size_t units);
    // The page took `units` more.
    void taken(std::size_t units);
    // Blocks while the window is full. False once closed.
    bool wait_for_room();
    // Wakes the reader for good (the terminal is stopping).
    void close();

    std::size_t outstanding() const;
    bool holding() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::size_t high_, low_;
    std::size_t outstanding_ = 0;
    bool holding_ = false;
    bool closed_ = false;
};

inline constexpr std::chrono::milliseconds kCoalesceDelay{16};
inline constexpr std::size_t kCoalesceBytes = 64u << 10;

class OutputCoalescer : public std::enable_shared_from_this<OutputCoalescer> {
public:
    using Emit = std::function<void(std::string text)>;

    static std::shared_ptr<OutputCoalescer> create(Emit emit, std::shared_ptr<OutputWindow> window);

    // Text of one read; handed on now or within the delay.
    void add(std::string text);
    // Hands on whatever waits; later timer flushes find nothing.
    void flush();

    OutputCoalescer(Emit emit, std::shared_ptr<OutputWindow> window)
        : emit_(std::move(emit)), window_(std::move(window)) {}

private:
    friend class CoalesceTimer;
    void flush_locked();
    void timer_due();

    std::mutex m_;
    Emit emit_;
    std::shared_ptr<OutputWindow> window_;
    std::string pending_;
    std::chrono::steady_clock::time_point last_emit_{};
    bool armed_ = false;
};

}  // namespace moriv
