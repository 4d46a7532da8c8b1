#pragma once
// Every thread of the program starts here (the layout check holds the code outside platform/ to
// that): always joined, never detached, named so that tools show it, with a stack of a chosen
// size where one needs it.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace moriv::platform {

// A write to a socket the peer reset fails with EPIPE in the calling thread instead of
// ending the program.
void ignore_broken_pipe_in_this_thread();

// A thread named as `top` and debuggers show it (cut to the 15 bytes the kernel keeps). Joined by
// join(), or by the destructor; one that is assigned over is joined first.
class Thread {
public:
    Thread() = default;
    // Throws std::system_error when the thread cannot be made, as std::thread does.
    Thread(std::string_view name, std::move_only_function<void()> body);
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& o) noexcept;
    ~Thread();

    bool joinable() const { return thread_.joinable(); }
    void join();

private:
    std::thread thread_;
};

// A named thread with a stack of its own size. Joined by join(), or by the destructor.
class SizedThread {
public:
    // Fails with the system's error number when the thread cannot be made.
    static std::expected<SizedThread, int> start(std::string_view name, std::size_t stack_bytes,
                                                 std::function<void()> body);
    SizedThread(SizedThread&&) noexcept;
    SizedThread& operator=(SizedThread&&) noexcept;
    ~SizedThread();

    void join();

private:
    struct Impl;
    explicit SizedThread(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace moriv::platform
