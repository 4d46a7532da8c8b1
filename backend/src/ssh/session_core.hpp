#pragma once
// The owner of one session, for the translation units that run work on it. Includes Asio: keep
// it out of headers that the rest of the program includes.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "ssh/session.hpp"

namespace moriv::ssh {

namespace asio = boost::asio;

enum class Wait { Ready, Expired, Closed };

struct SftpChannel;

struct Session::Core : std::enable_shared_from_this<Core> {
    explicit Core(SessionOptions o);
    ~Core();

    // Waits until packets have been read (or sent) by the pump, the deadline passes or the
    // session closes. Wakes may be spurious: callers retry their non-blocking call.
    asio::awaitable<Wait> wait_progress(Clock::time_point deadline);
    // Lets the pump see output that a call left waiting for the socket.
    void kick();
    // Packets were read (by the pump or by any call): the read hooks run, then every waiter wakes.
    void packets_read();
    // Closes the session once: listeners first, then the disconnect (sent when `polite`).
    void close_session(bool polite);
    bool transport_ended() const;

    SessionOptions options;
    asio::strand<asio::io_context::executor_type> strand;
    asio::posix::stream_descriptor sock;  // a duplicate of the session's socket, for readiness only
    asio::steady_timer progress;          // cancelled each time the pump has handled packets
    asio::steady_timer keepalive_timer;
    ssh_session s = nullptr;
    ssh_event event = nullptr;
    int socket_fd = -1;           // the TCP socket the session runs on; ours to close
    bool socket_adopted = false;  // the session has taken it up
    ssh_counter_struct socket_counter{};
    ssh_counter_struct raw_counter{};
    std::atomic<bool> live{false};
    bool closing = false;
    bool closed = false;
    bool watching = false;
    bool pump_reading = false;
    std::vector<std::function<void()>> close_listeners;
    // Timers of channel tasks that sleep apart from `progress` (woken by their channel's callbacks):
    // cancelled as the session closes, so that those tasks see the end. Each task removes its own.
    std::list<asio::steady_timer*> close_wakes;
    // Run after packets were read, before the waiters wake: channels whose callbacks gathered
    // bytes pass them on here, once per burst of packets instead of once per packet.
    std::list<std::function<void()>> read_hooks;
    // The connection's SFTP channel, shared by its file calls (sftp.cpp); dropped as the session
    // closes, which also frees it.
    std::shared_ptr<SftpChannel> sftp;

private:
    friend class Session;
    asio::awaitable<Wait> wait_socket(Clock::time_point deadline);
    asio::awaitable<std::expected<HostKey, ConnectFailure>> connect(std::string host, std::uint16_t port,
                                                                    std::string user, std::string host_keys,
                                                                    Clock::time_point deadline);
    asio::awaitable<AuthOutcome> authenticate(std::function<int()> attempt, Clock::time_point deadline);
    asio::awaitable<std::optional<std::string>> run_command(std::string command, std::size_t max_bytes,
                                                            Clock::time_point deadline);
    asio::awaitable<void> pump();
    asio::awaitable<void> keepalive();
};

// A channel task's part in the session while it runs: its channel's callbacks (filled in by the
// task) set, its wake timer and its read hook on the session's lists. All are taken off before the
// channel is freed: libssh may call callbacks until the server's close arrives.
class ChannelWatch {
public:
    ChannelWatch(Session::Core& core, ssh_channel ch, ssh_channel_callbacks_struct& callbacks, asio::steady_timer& wake,
                 std::function<void()> hook);
    ~ChannelWatch();
    ChannelWatch(const ChannelWatch&) = delete;
    ChannelWatch& operator=(const ChannelWatch&) = delete;

private:
    Session::Core& core_;
    ssh_channel ch_;
    ssh_channel_callbacks_struct& callbacks_;
    std::list<asio::steady_timer*>::iterator wake_at_;
    std::list<std::function<void()>>::iterator hook_at_;
};

// A channel task's callbacks, ready to be set on its channel: the data goes to `on_data`, and
// the end, the close and room to write wake the task (`owner.nudge()`). `owner` holds them.
template <class Owner>
ssh_channel_callbacks_struct& waking_callbacks(Owner& owner, ssh_channel_data_callback on_data) {
    auto& cb = owner.callbacks;
    ssh_callbacks_init(&cb);
    cb.userdata = &owner;
    cb.channel_data_function = on_data;
    cb.channel_eof_function = [](ssh_session, ssh_channel, void* user) { static_cast<Owner*>(user)->nudge(); };
    cb.channel_close_function = [](ssh_session, ssh_channel, void* user) { static_cast<Owner*>(user)->nudge(); };
    cb.channel_write_wontblock_function = [](ssh_session, ssh_channel, std::uint32_t, void* user) {
        static_cast<Owner*>(user)->nudge();
        return 0;
    };
    return cb;
}

}  // namespace moriv::ssh
