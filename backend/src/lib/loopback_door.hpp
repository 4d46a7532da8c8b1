#pragma once
// What the app's token-protected WebSocket servers on 127.0.0.1 share: the token check, the
// bound on connections still in their handshake, and the count of handlers that a stop waits for.
// Everything but Handlers is touched only on the server's strand.
#include <openssl/crypto.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "lib/work_queue.hpp"
#include "platform/socket.hpp"

namespace moriv::loopback {

// Equal texts, in a time that does not tell how much of a token was right.
inline bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Open connections, so a stop can end them at once, and of those the ones still in their
// handshake, oldest first.
class Connections {
public:
    using Socket = std::shared_ptr<boost::asio::ip::tcp::socket>;
    explicit Connections(std::size_t max_pending) : max_pending_(max_pending) {}

    // A new connection, in its handshake; past the bound the oldest such one is closed, so a crowd
    // of silent connections cannot keep a client out.
    void add(const Socket& s) {
        if (pending_.size() >= max_pending_) {
            boost::system::error_code ignored;
            pending_.front()->close(ignored);
            pending_.pop_front();
        }
        sockets_.insert(s);
        pending_.push_back(s);
    }
    // Past its handshake.
    void accepted(const Socket& s) { pending_.remove(s); }
    void remove(const Socket& s) {
        pending_.remove(s);
        sockets_.erase(s);
    }
    // A shutdown, not a close: each connection's read ends, and it closes its socket itself.
    void shutdown_all() {
        for (auto& s : sockets_) platform::shutdown_socket(s->native_handle());
    }

private:
    std::size_t max_pending_;
    std::set<Socket> sockets_;
    std::list<Socket> pending_;
};

// The server's coroutines and timer waits still under way; a stop waits for none to be left.
class Handlers {
public:
    void begin() {
        std::lock_guard<std::mutex> l(m_);
        ++live_;
    }
    void end() {
        {
            std::lock_guard<std::mutex> l(m_);
            --live_;
        }
        done_.notify_all();
    }
    // Until the last has ended, or the worker pool has stopped at quit: what is left then will
    // never run. Never from one of the handlers themselves.
    void join() {
        std::unique_lock<std::mutex> l(m_);
        while (!done_.wait_for(l, std::chrono::milliseconds(100), [&] { return live_ == 0; }))
            if (WorkPool::shared().stopped()) return;
    }

private:
    std::mutex m_;
    std::condition_variable done_;
    int live_ = 0;
};

}  // namespace moriv::loopback
