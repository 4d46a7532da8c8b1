// The one translation unit that holds Beast: it compiles slowly.
#include "preview/devtools/bridge.hpp"

#include <openssl/crypto.h>
#include <sys/socket.h>
#include <spdlog/spdlog.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "platform/random.hpp"
#include "preview/devtools/gate.hpp"
#include "preview/devtools/routing.hpp"

namespace moriv::preview {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct DevToolsBridge::Core {
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    AppHandle app;
    NativeScreenshot native;
    std::string token;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    // Open connections, so a stop can end them at once (touched only on the bridge's thread; a
    // connection's own thread reads its socket and hands it back here to be closed).
    std::set<std::shared_ptr<tcp::socket>> sockets;
    // Of those, the ones still in their handshake, oldest first, and the slots of connections that
    // showed the token (both on the bridge's thread only).
    std::list<std::shared_ptr<tcp::socket>> pending;
    std::size_t slots = 0;
    std::thread thread;

    // What passes on to the app's page; the connection threads share it.
    std::mutex gate_mutex;
    Gate gate;
    asio::steady_timer flush_timer{ioc};
    bool flush_armed = false;

    // Under gate_mutex, so that the events of every connection keep their order.
    void emit_all(std::vector<Gate::Event> events) {
        for (auto& [name, payload] : events) app.emit(name, std::move(payload));
    }
    // Under gate_mutex: a flush is due once the window ends.
    void arm_flush() {
        if (flush_armed || gate.next_flush() == Gate::Clock::time_point::max()) return;
        flush_armed = true;
        asio::post(ioc, [this] { wait_flush(); });
    }
    void wait_flush() {
        std::lock_guard<std::mutex> l(gate_mutex);
        if (stopping) return;
        flush_timer.expires_at(gate.next_flush());
        flush_timer.async_wait([this](beast::error_code ec) {
            if (ec || stopping) return;
            std::lock_guard<std::mutex> l(gate_mutex);
            emit_all(gate.flush(Gate::Clock::now()));
            flush_armed = false;
            if (gate.next_flush() != Gate::Clock::time_point::max()) {
                flush_armed = true;
                asio::post(ioc, [this] { wait_flush(); });
            }
        });
    }

    void stop() {
        stopping = true;
        beast::error_code ec;
        acceptor.close(ec);
        flush_timer.cancel();
        // A shutdown, not a close: another thread may be reading the socket; its read ends.
        for (auto& s : sockets) ::shutdown(s->native_handle(), SHUT_RDWR);
    }
};

namespace {

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void handshake_failed(std::string_view why) { spdlog::warn("[DevTools] handshake failed: {}", why); }

// The socket as the WebSocket layer reads it, with every client frame's header checked as it
// passes: Beast bounds a message, not a frame, so a frame over kBridgeMaxFrame fails the read
// from its header, before its payload is taken in. Blocking reads take the socket's bytes in
// chunks of kChunk: the WebSocket layer asks for 1.5 KiB at a time, which under a flood of small
// messages would cost a system call (and a wake-up of the sender) every 15 messages or so.
class FrameGuard {
public:
    using next_layer_type = tcp::socket;
    using executor_type = tcp::socket::executor_type;
    explicit FrameGuard(tcp::socket& s) : sock_(s) {}
    executor_type get_executor() { return sock_.get_executor(); }
    next_layer_type& next_layer() { return sock_; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        ec = {};
        if (begin_ == end_) {
            if (!chunk_) chunk_ = std::make_unique<unsigned char[]>(kChunk);
            std::size_t n = sock_.read_some(asio::buffer(chunk_.get(), kChunk), ec);
            if (ec) return 0;
            if (!scan(chunk_.get(), n)) {
                ec = websocket::error::message_too_big;
                return 0;
            }
            begin_ = 0;
            end_ = n;
        }
        std::size_t n = asio::buffer_copy(buffers, asio::buffer(chunk_.get() + begin_, end_ - begin_));
        begin_ += n;
        return n;
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec) BOOST_THROW_EXCEPTION(beast::system_error{ec});
        return n;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
        return sock_.write_some(buffers, ec);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        return sock_.write_some(buffers);
    }

    // For the handshake on the bridge's thread, before any blocking read has filled the chunk:
    // straight to the socket.
    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
            [this](auto h, const Buffers& b) {
                sock_.async_read_some(b, [this, b, h = std::move(h)](beast::error_code ec, std::size_t n) mutable {
                    if (!ec && !scan_buffers(b, n)) ec = websocket::error::message_too_big;
                    std::move(h)(ec, n);
                });
            },
            handler, buffers);
    }
    template <class Buffers, class Handler>
    auto async_write_some(const Buffers& buffers, Handler&& handler) {
        return sock_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;

    template <class Buffers>
    bool scan_buffers(const Buffers& buffers, std::size_t n) {
        for (auto b : beast::buffers_range_ref(buffers)) {
            std::size_t len = std::min(n, b.size());
            n -= len;
            if (!scan(static_cast<const unsigned char*>(b.data()), len)) return false;
            if (n == 0) break;
        }
        return true;
    }

    // Follows the frame headers through the bytes read; false once one declares too much.
    bool scan(const unsigned char* p, std::size_t len) {
        while (len > 0) {
            if (payload_left_ > 0) {
                auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, len));
                payload_left_ -= skip;
                p += skip;
                len -= skip;
                continue;
            }
            header_[have_++] = *p++;
            --len;
            if (have_ < 2) continue;
            std::size_t ext = (header_[1] & 0x7F) == 126 ? 2 : (header_[1] & 0x7F) == 127 ? 8 : 0;
            std::size_t need = 2 + ext + ((header_[1] & 0x80) ? 4 : 0);
            if (have_ < need) continue;
            std::uint64_t size = header_[1] & 0x7F;
            if (ext > 0) {
                size = 0;
                for (std::size_t i = 0; i < ext; ++i) size = (size << 8) | header_[2 + i];
            }
            if (size > kBridgeMaxFrame) return false;
            payload_left_ = size;
            have_ = 0;
        }
        return true;
    }

    tcp::socket& sock_;
    std::unique_ptr<unsigned char[]> chunk_;
    std::size_t begin_ = 0, end_ = 0;
    unsigned char header_[14] = {};
    std::size_t have_ = 0;
    std::uint64_t payload_left_ = 0;
};

void teardown(beast::role_type role, FrameGuard& g, beast::error_code& ec) {
    websocket::teardown(role, g.next_layer(), ec);
}
template <class Handler>
void async_teardown(beast::role_type role, FrameGuard& g, Handler&& handler) {
    websocket::async_teardown(role, g.next_layer(), std::forward<Handler>(handler));
}

using Ws = websocket::stream<FrameGuard>;

// The connection's own thread: blocking reads, each message routed as it comes. The bridge's
// thread would hop through its event loop several times a message (and poll the sockets at
// each hop); here a message costs a copy out of the chunk and its routing.
void read_messages(const std::shared_ptr<DevToolsBridge::Core>& core, Ws& ws) {
    // One buffer for the connection's life: a message is read without a fresh allocation.
    beast::flat_buffer msg;
    beast::error_code ec;
    while (!core->stopping) {
        msg.clear();
        ws.read(msg, ec);
        if (ec) break;
        if (!ws.got_text()) continue;
        auto data = msg.cdata();
        auto routed = route_agent_message(std::string_view(static_cast<const char*>(data.data()), data.size()));
        if (!routed) continue;
        std::lock_guard<std::mutex> l(core->gate_mutex);
        auto now = Gate::Clock::now();
        if (routed->needs_native_screenshot && core->native) {
            if (core->gate.allow_answer(now)) core->native(routed->request_id);
            continue;
        }
        core->emit_all(core->gate.offer(now, std::move(routed->event), std::move(routed->payload)));
        core->arm_flush();
    }
    if (ws.is_open() && !core->stopping) ws.close(websocket::close_code::none, ec);
}

// True once the connection has been handed to a thread of its own, which then closes it.
asio::awaitable<bool> serve(std::shared_ptr<DevToolsBridge::Core> core, std::shared_ptr<tcp::socket> sock) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(16 * 1024);
    // The whole handshake must come soon: a client that does not show the token in time is closed.
    asio::steady_timer deadline(core->ioc, kBridgeHandshakeTime);
    deadline.async_wait([sock](beast::error_code ec) {
        if (!ec) {
            beast::error_code ignored;
            sock->close(ignored);
        }
    });
    auto [rec, rn] = co_await http::async_read(*sock, buffer, parser, tok);
    if (rec) {
        handshake_failed(rec == asio::error::operation_aborted || rec == asio::error::bad_descriptor
                             ? "no handshake in time"
                             : rec.message());
        co_return false;
    }
    auto req = parser.release();
    if (!websocket::is_upgrade(req)) {
        handshake_failed("not a WebSocket upgrade request");
        co_return false;
    }
    if (!same_text(req.target(), "/" + core->token)) {
        handshake_failed("wrong or missing token");
        co_return false;
    }
    if (req[http::field::host] != "127.0.0.1:" + std::to_string(core->port)) {
        handshake_failed("unexpected Host");
        co_return false;
    }
    // Only a client that showed the token takes one of the slots.
    if (core->slots >= kBridgeMaxConnections) {
        handshake_failed("too many connections");
        co_return false;
    }
    ++core->slots;
    struct Slot {
        DevToolsBridge::Core* core;
        bool kept = false;
        ~Slot() {
            if (!kept) --core->slots;
        }
    } slot{core.get()};
    auto ws = std::make_unique<Ws>(*sock);
    ws->read_message_max(kBridgeMaxMessage);
    ws->auto_fragment(false);
    auto [aec] = co_await ws->async_accept(req, tok);
    deadline.cancel();
    if (aec) {
        handshake_failed(aec.message());
        co_return false;
    }
    if (core->stopping) co_return false;
    // Blocking from here on: a read that waits sleeps in the kernel rather than polling first.
    beast::error_code bec;
    sock->native_non_blocking(false, bec);
    if (bec) {
        handshake_failed(bec.message());
        co_return false;
    }
    try {
        std::thread([core, sock, ws = std::move(ws)]() mutable {
            read_messages(core, *ws);
            ws.reset();
            // The socket goes back to the bridge's thread, which alone closes sockets. If that
            // thread has ended, the socket closes with the bridge.
            asio::post(core->ioc, [c = core.get(), sock] {
                beast::error_code ignored;
                sock->close(ignored);
                c->sockets.erase(sock);
                --c->slots;
            });
        }).detach();
    } catch (const std::system_error& e) {
        spdlog::warn("[DevTools] no thread for a connection: {}", e.what());
        co_return false;
    }
    slot.kept = true;
    co_return true;
}

asio::awaitable<void> accept_loop(std::shared_ptr<DevToolsBridge::Core> core) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    for (;;) {
        auto sock = std::make_shared<tcp::socket>(core->ioc);
        auto [ec] = co_await core->acceptor.async_accept(*sock, tok);
        if (core->stopping || !core->acceptor.is_open()) co_return;
        if (ec) continue;
        // Handshakes under way are bounded too; the oldest gives way, so a crowd of silent
        // connections cannot keep the agent out.
        if (core->pending.size() >= kBridgeMaxPending) {
            beast::error_code ignored;
            core->pending.front()->close(ignored);
            core->pending.pop_front();
        }
        core->sockets.insert(sock);
        core->pending.push_back(sock);
        asio::co_spawn(core->ioc, serve(core, sock), [c = core.get(), sock](std::exception_ptr, bool handed_over) {
            c->pending.remove(sock);
            if (handed_over) return;
            beast::error_code ignored;
            sock->close(ignored);
            c->sockets.erase(sock);
        });
    }
}

}  // namespace

std::expected<std::unique_ptr<DevToolsBridge>, std::string> DevToolsBridge::start(AppHandle app,
                                                                                  NativeScreenshot native) {
    auto token = platform::random_hex(16);  // 128 bits
    if (!token) return std::unexpected("bind failed: no random source (errno " + std::to_string(token.error()) + ")");
    auto core = std::make_shared<Core>();
    core->app = std::move(app);
    core->native = std::move(native);
    core->token = *token;
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
    core->acceptor.open(ep.protocol(), ec);
    if (!ec) core->acceptor.bind(ep, ec);
    if (!ec) core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("bind failed: " + ec.message());
    auto local = core->acceptor.local_endpoint(ec);
    if (ec) return std::unexpected("local_addr: " + ec.message());
    core->port = local.port();

    asio::co_spawn(core->ioc, accept_loop(core), asio::detached);
    // The thread keeps the core alive until its last handler has run.
    core->thread = std::thread([core] {
        try {
            core->ioc.run();
        } catch (const std::exception& e) {
            spdlog::error("[DevTools] bridge failed: {}", e.what());
        }
    });
    std::unique_ptr<DevToolsBridge> bridge(new DevToolsBridge());
    bridge->port_ = core->port;
    bridge->token_ = core->token;
    bridge->core_ = std::move(core);
    spdlog::info("[DevTools] bridge started on port {}", bridge->port_);
    return bridge;
}

void DevToolsBridge::stop_and_join() {
    if (!core_ || joined_) return;
    joined_ = true;
    asio::post(core_->ioc, [c = core_.get()] { c->stop(); });
    if (core_->thread.joinable() && core_->thread.get_id() != std::this_thread::get_id()) core_->thread.join();
}

DevToolsBridge::~DevToolsBridge() {
    if (!core_ || joined_) return;
    asio::post(core_->ioc, [c = core_.get()] { c->stop(); });
    if (core_->thread.joinable()) core_->thread.detach();
}

}  // namespace moriv::preview
