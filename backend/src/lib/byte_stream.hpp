#pragma once
// Bytes handed from a writer on any thread to one reader that is woken when there are some,
// instead of polling: how a terminal's output reaches the page as bytes.
//
//   writer: write(bytes) ... close()            reader: read(buf, n) -> Data | Empty | Ended
//
// After a read found nothing, the wake set by the reader runs once (on the writer's thread) when
// bytes or the end come. A reader that goes for good abandons the stream: later writes answer
// false and keep nothing.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace moriv {

class ByteStream {
public:
    enum class Status { Data, Empty, Ended };
    struct Read {
        Status status;
        std::size_t size = 0;
    };

    // False when the reader has gone; nothing is kept then. With `more`, the writer has more at
    // once: a waiting reader is woken by a later write without it, by wake(), or once
    // kWakeBytes wait, instead of now.
    bool write(std::string_view bytes, bool more = false);
    // Wakes a waiting reader if there are bytes for it.
    void wake();
    static constexpr std::size_t kWakeBytes = 64u << 10;
    // The end, after what was written.
    void close();

    // Up to `max` bytes into `out`.
    Read read(char* out, std::size_t max);
    void set_wake(std::function<void()> wake);
    void abandon();

    // Bytes written and not yet read.
    std::size_t buffered() const;
    bool closed() const;

private:
    std::function<void()> take_wake_locked();

    mutable std::mutex m_;
    std::string buf_;
    std::size_t head_ = 0;
    bool closed_ = false;
    bool abandoned_ = false;
    bool waiting_ = false;
    std::function<void()> wake_;
};

}  // namespace moriv
