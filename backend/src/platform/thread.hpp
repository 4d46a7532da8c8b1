#pragma once
// Threads beyond what std::thread offers: a stack of a chosen size, and names that tools show.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace moriv::platform {

// Names a running thread as `top` and debuggers show it, cut to the 15 bytes the kernel keeps.
void set_thread_name(std::thread& thread, std::string_view name);

// A write to a socket the peer reset fails with EPIPE in the calling thread instead of
// ending the program.
void ignore_broken_pipe_in_this_thread();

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
