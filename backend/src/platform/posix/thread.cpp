/*
 * Starts named threads and joins them before their handles go away. Thread wraps std::thread and
 * is named by its creator just after the start; SizedThread uses pthreads directly because
 * std::thread takes no stack size, and its thread names itself before running the body. Both join
 * in the destructor and before being assigned over, so a body that does not return blocks the
 * owner there.
 */
#include "platform/thread.hpp"

#include <pthread.h>
#include <signal.h>

#include <string>

namespace moriv::platform {

namespace {

void name_thread(pthread_t t, std::string_view name) {
    // The kernel's limit is 16 bytes with the terminating zero; a longer name would make
    // pthread_setname_np fail and the thread would not get it.
    std::string cut(name.substr(0, 15));
    ::pthread_setname_np(t, cut.c_str());
}

}  // namespace

void ignore_broken_pipe_in_this_thread() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
}

Thread::Thread(std::string_view name, std::move_only_function<void()> body) : thread_(std::move(body)) {
    name_thread(thread_.native_handle(), name);
}

Thread& Thread::operator=(Thread&& o) noexcept {
    if (this != &o) {
        // Assigning over a std::thread that is still joinable calls std::terminate.
        join();
        thread_ = std::move(o.thread_);
    }
    return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
    if (thread_.joinable()) thread_.join();
}

struct SizedThread::Impl {
    std::string name;
    std::function<void()> body;  // outlives the thread: it is joined before this goes
    pthread_t thread{};
    bool joinable = false;

    // Named from inside, so the body already runs under its name.
    static void* run(void* arg) {
        auto* impl = static_cast<Impl*>(arg);
        name_thread(::pthread_self(), impl->name);
        impl->body();
        return nullptr;
    }
};

SizedThread::SizedThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SizedThread::SizedThread(SizedThread&&) noexcept = default;
SizedThread& SizedThread::operator=(SizedThread&& o) noexcept {
    if (this != &o) {
        join();
        impl_ = std::move(o.impl_);
    }
    return *this;
}
SizedThread::~SizedThread() { join(); }

std::expected<SizedThread, int> SizedThread::start(std::string_view name, std::size_t stack_bytes,
                                                   std::function<void()> body) {
    auto impl = std::make_unique<Impl>();
    impl->name = std::string(name);
    impl->body = std::move(body);
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    int rc = ::pthread_attr_setstacksize(&attr, stack_bytes);
    // The thread keeps this heap address of Impl, which stays the same when the SizedThread handle
    // is moved.
    if (rc == 0) rc = ::pthread_create(&impl->thread, &attr, &Impl::run, impl.get());
    ::pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(rc);
    impl->joinable = true;
    return SizedThread(std::move(impl));
}

void SizedThread::join() {
    if (!impl_ || !impl_->joinable) return;
    ::pthread_join(impl_->thread, nullptr);
    impl_->joinable = false;
}

}  // namespace moriv::platform
