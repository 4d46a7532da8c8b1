#pragma once
// Channel work on a session's owner. Everything here runs on the owner's strand, except ask(),
// which a command thread calls to run a coroutine there and wait for its answer.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "ssh/session_core.hpp"

namespace moriv::ssh {

// Runs a coroutine of the owner and waits for its answer on the calling thread. Never call it
// from a thread of the SSH runtime.
template <class T, class F>
T ask(const std::shared_ptr<Session::Core>& core, F body) {
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    asio::co_spawn(
        core->strand,
        [core, body = std::move(body)]() mutable -> asio::awaitable<T> { co_return co_await body(*core); },
        [promise](std::exception_ptr e, T v) {
            if (e) promise->set_exception(e);
            else promise->set_value(std::move(v));
        });
    return answer.get();
}

// Wakes every coroutine of the owner that waits for progress, from any thread: new work for it.
inline void wake(const std::shared_ptr<Session::Core>& core) {
    asio::post(core->strand, [core] { core->progress.cancel(); });
}

// The SSH client's last error text.
std::string client_error(Session::Core& c);

// A channel of the session. Freed on the owner, unless closing the session freed it already.
class Channel {
public:
    Channel() = default;
    Channel(std::shared_ptr<Session::Core> core, ssh_channel ch) : core_(std::move(core)), ch_(ch) {}
    Channel(Channel&& o) noexcept : core_(std::move(o.core_)), ch_(std::exchange(o.ch_, nullptr)) {}
    Channel& operator=(Channel&& o) noexcept {
        if (this != &o) {
            reset();
            core_ = std::move(o.core_);
            ch_ = std::exchange(o.ch_, nullptr);
        }
        return *this;
    }
    ~Channel() { reset(); }

    ssh_channel get() const { return ch_; }
    explicit operator bool() const { return ch_ != nullptr; }
    // False once the server closed it, sent its end or the session ended.
    bool usable() const;
    void reset();

private:
    std::shared_ptr<Session::Core> core_;
    ssh_channel ch_ = nullptr;
};

// What a repeated non-blocking call came to: the call's own code, or a wait that ended it.
struct Step {
    int rc = SSH_ERROR;
    Wait wait = Wait::Ready;  // Expired or Closed when the deadline or the session's end stopped it
    bool done() const { return wait == Wait::Ready; }
};

// Repeats `call` (a non-blocking libssh call) while it answers SSH_AGAIN, waiting for the pump
// between tries. Packets the call read for other channels wake their waiters. Pass the libssh
// call bound to its arguments (std::bind_front), not a lambda: in a unity build g++ 12 warns of
// every coroutine frame that holds a closure.
template <class F>
asio::awaitable<Step> until_done(Session::Core& c, F call, Clock::time_point deadline) {
    for (;;) {
        auto before = c.socket_counter.in_bytes;
        int rc = call();
        c.kick();
        bool read = c.socket_counter.in_bytes != before;
        if (read) c.packets_read();
        if (rc != SSH_AGAIN) co_return Step{rc, Wait::Ready};
        if (read) continue;
        auto w = co_await c.wait_progress(deadline);
        if (w != Wait::Ready) co_return Step{SSH_ERROR, w};
    }
}

// Lets other channels' waiters see packets that a call read on their behalf.
inline void share_progress(Session::Core& c, std::uint64_t in_bytes_before) {
    if (c.socket_counter.in_bytes != in_bytes_before) c.packets_read();
}

// Reads what the channel holds, and what the socket brings for it meanwhile, into `dst` up to
// `cap` bytes without waiting: a turn takes many packets instead of one wake-up each (libssh reads
// the socket a few KiB at a time). The bytes read, else the read's own code (0: nothing yet;
// SSH_EOF or an error).
int read_available(Session::Core& c, ssh_channel ch, char* dst, std::size_t cap);

// A new session channel, opened. Empty with `error` set when it could not be opened.
asio::awaitable<Channel> open_session_channel(std::shared_ptr<Session::Core> core, Clock::time_point deadline,
                                              std::string& error);

// The text of a step that did not complete: the client's error, or why the wait ended.
std::string step_error(Session::Core& c, const Step& s);

}  // namespace moriv::ssh
