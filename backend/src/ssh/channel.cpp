/*
 * Opens session channels on an SSH connection, owns their libssh handles and reads from them
 * without waiting. open_session_channel() repeats libssh's open call through until_done() and
 * hands over the Channel once the open has succeeded; otherwise the caller gets an empty Channel
 * and a text in `error`.
 */
#include "ssh/channel.hpp"

#include <algorithm>
#include <climits>

namespace moriv::ssh {

std::string client_error(Session::Core& c) {
    const char* e = c.s ? ssh_get_error(c.s) : nullptr;
    return e && *e ? e : "session error";
}

bool Channel::usable() const {
    return ch_ && core_ && !core_->closed && ssh_channel_is_open(ch_) && !ssh_channel_is_eof(ch_);
}

void Channel::reset() {
    if (ch_ && core_ && !core_->closed) ssh_channel_free(ch_);
    ch_ = nullptr;
    core_.reset();
}

int read_available(Session::Core& c, ssh_channel ch, char* dst, std::size_t cap) {
    // Socket reads that brought bytes but no whole packet of this channel yet, in a row.
    constexpr int kPartialReads = 16;
    // The count is returned as an int whose negative values are read codes, so it must not exceed
    // INT_MAX.
    cap = std::min<std::size_t>(cap, INT_MAX);
    std::size_t got = 0;
    for (int partial = 0; got < cap && partial < kPartialReads;) {
        auto before = c.socket_counter.in_bytes;
        int n = ssh_channel_read_nonblocking(ch, dst + got, static_cast<std::uint32_t>(cap - got), 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            partial = 0;
            continue;
        }
        // Bytes already read win over the code: after 300 bytes and then an error, this call
        // returns 300.
        if (n < 0) return got > 0 ? static_cast<int>(got) : n;
        // Nothing came from the socket, so another try now would find nothing either.
        if (c.socket_counter.in_bytes == before) break;
        ++partial;
    }
    return static_cast<int>(got);
}

std::string step_error(Session::Core& c, const Step& s) {
    if (s.wait == Wait::Expired) return "timed out";
    if (s.wait == Wait::Closed || c.closed) return "the connection is closed";
    return client_error(c);
}

asio::awaitable<Channel> open_session_channel(std::shared_ptr<Session::Core> core, Clock::time_point deadline,
                                              std::string& error) {
    Session::Core& c = *core;
    if (!c.s || c.closed || !c.event) {
        error = "the connection is closed";
        co_return Channel{};
    }
    // Owned before it is opened, so each early return below frees it.
    Channel ch(core, ssh_channel_new(c.s));
    if (!ch) {
        error = client_error(c);
        co_return Channel{};
    }
    auto step = co_await until_done(c, std::bind_front(ssh_channel_open_session, ch.get()), deadline);
    if (!step.done() || step.rc != SSH_OK) {
        error = step_error(c, step);
        co_return Channel{};
    }
    co_return ch;
}

}  // namespace moriv::ssh
