// One of the two translation units that hold Beast (the other is the byte socket): it compiles slowly.
#include "preview/devtools/bridge.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>

#include "lib/loopback_door.hpp"
#include "lib/loopback_handshake.hpp"
#include "lib/work_queue.hpp"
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
    // The bridge's own order on the shared worker pool: every handler of the bridge runs here.
    asio::strand<asio::io_context::executor_type> ioc{asio::make_strand(WorkPool::shared().io())};
    tcp::acceptor acceptor{ioc};
    AppHandle app;
    NativeScreenshot native;
    std::string token;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    // Open connections and those still in their handshake, and the slots of connections that
    // showed the token (on the strand only).
    loopback::Connections connections{kBridgeMaxPending};
    std::size_t slots = 0;

    // The bridge's coroutines and timer waits still under way; a stop waits for none to be left.
    loopback::Handlers handlers;
    void begin() { handlers.begin(); }
    void end() { handlers.end(); }

    // What passes on to the app's page, and the requests that wait for an answer (both under
    // gate_mutex).
    std::mutex gate_mutex;
    Gate gate;
    AwaitedAnswers answers;
    std::atomic<std::size_t> dropped{0};
    std::size_t dropped_unlogged = 0;
    Gate::Clock::time_point dropped_logged{};

    // Under gate_mutex: an answer no request waits for. Counted, and told in the log at most once
    // a window.
    void drop_unrequested(Gate::Clock::time_point now) {
        ++dropped;
        ++dropped_unlogged;
        if (dropped_logged != Gate::Clock::time_point{} && now - dropped_logged < kGateWindow) return;
        spdlog::warn("[DevTools] {} answers that no request waited for were dropped", dropped_unlogged);
        dropped_unlogged = 0;
        dropped_logged = now;
    }
    asio::steady_timer flush_timer{ioc};
    bool flush_armed = false;

    // Under gate_mutex, so that the events of every connection keep their order.
    void emit_all(std::vector<Gate::Event> events) {
        for (auto& [name, payload] : events) app.emit_untyped(name, std::move(payload));
    }
    // Under gate_mutex: a flush is due once the window ends.
    void arm_flush() {
        if (flush_armed || gate.next_flush() == Gate::Clock::time_point::max()) return;
        flush_armed = true;
        begin();
        asio::post(ioc, [this] { wait_flush(); });
    }
    // Holds one count of `live` until its timer has fired or been cancelled.
    void wait_flush() {
        std::lock_guard<std::mutex> l(gate_mutex);
        if (stopping) {
            end();
            return;
        }
        flush_timer.expires_at(gate.next_flush());
        flush_timer.async_wait([this](beast::error_code ec) {
            struct Done {
                Core* c;
                ~Done() { c->end(); }
            } done{this};
            if (ec || stopping) return;
            std::lock_guard<std::mutex> l(gate_mutex);
            emit_all(gate.flush(Gate::Clock::now()));
            flush_armed = false;
            if (gate.next_flush() != Gate::Clock::time_point::max()) {
                flush_armed = true;
                begin();
                asio::post(ioc, [this] { wait_flush(); });
            }
        });
    }

    // Under gate_mutex: whether this answer goes on, its data left out when it is larger than its
    // request can produce.
    bool admit_answer(Routed& r, std::size_t bytes, Gate::Clock::time_point now) {
        const bool picker = r.answer == "inspect-result" && r.request_id.is_string() &&
                            r.request_id.get_ref<const std::string&>().starts_with(kPickerPrefix);
        if (picker) return bytes <= kPickerAnswerMax;
        if (!answers.take(r.answer, r.request_id, now)) return false;
        if (bytes > answer_size_limit(r.answer)) {
            spdlog::warn("[DevTools] {} of {} bytes left out: larger than its request can be", r.answer, bytes);
            r.needs_native_screenshot = false;
            r.payload = r.request_id.is_null()
                            ? Json(nullptr)
                            : Json{{"requestId", r.request_id}, {"data", nullptr}, {"note", "answer too large"}};
        }
        return true;
    }

    void stop() {
        stopping = true;
        beast::error_code ec;
        acceptor.close(ec);
        flush_timer.cancel();
        connections.shutdown_all();
    }
};

namespace {

void handshake_failed(std::string_view why) { spdlog::warn("[DevTools] handshake failed: {}", why); }

// The socket as the WebSocket layer reads it, with every client frame's header checked as it
// passes: Beast bounds a message, not a frame, so a frame over kBridgeMaxFrame fails the read
// from its header, before its payload is taken in. Reads take the socket's bytes in chunks of
// kChunk: the WebSocket layer asks for 1.5 KiB at a time, which under a flood of small messages
// would cost a system call (and a wake-up of the sender) every 15 messages or so.
class FrameGuard {
public:
    using next_layer_type = tcp::socket;
    using executor_type = tcp::socket::executor_type;
    explicit FrameGuard(tcp::socket& s) : sock_(s) {}
    executor_type get_executor() { return sock_.get_executor(); }
    next_layer_type& next_layer() { return sock_; }

    // What the last chunk still holds is handed out first; an empty chunk is refilled.
    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
            [this](auto h, const Buffers& b) {
                if (begin_ != end_) {
                    std::size_t n = take(b);
                    asio::post(sock_.get_executor(), asio::append(std::move(h), beast::error_code{}, n));
                    return;
                }
                if (!chunk_) chunk_ = std::make_unique<unsigned char[]>(kChunk);
                sock_.async_read_some(asio::buffer(chunk_.get(), kChunk),
                                      [this, b, h = std::move(h)](beast::error_code ec, std::size_t n) mutable {
                                          if (!ec && !scan(chunk_.get(), n)) ec = websocket::error::message_too_big;
                                          if (ec) {
                                              std::move(h)(ec, std::size_t{0});
                                              return;
                                          }
                                          begin_ = 0;
                                          end_ = n;
                                          std::size_t m = take(b);
                                          std::move(h)(ec, m);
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
    std::size_t take(const Buffers& buffers) {
        std::size_t n = asio::buffer_copy(buffers, asio::buffer(chunk_.get() + begin_, end_ - begin_));
        begin_ += n;
        return n;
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

template <class Handler>
void async_teardown(beast::role_type role, FrameGuard& g, Handler&& handler) {
    websocket::async_teardown(role, g.next_layer(), std::forward<Handler>(handler));
}

using Ws = websocket::stream<FrameGuard>;

// Reads the accepted connection's messages, each routed as it comes, until it ends or the
// bridge stops.
asio::awaitable<void> read_messages(std::shared_ptr<DevToolsBridge::Core> core, Ws& ws) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    // One buffer for the connection's life: a message is read without a fresh allocation.
    beast::flat_buffer msg;
    while (!core->stopping) {
        msg.clear();
        auto [ec, n] = co_await ws.async_read(msg, tok);
        if (ec) break;
        if (!ws.got_text()) continue;
        auto data = msg.cdata();
        const std::string_view text(static_cast<const char*>(data.data()), data.size());
        auto routed = route_agent_message(text);
        if (!routed) continue;
        std::lock_guard<std::mutex> l(core->gate_mutex);
        auto now = Gate::Clock::now();
        if (!routed->answer.empty() && !core->admit_answer(*routed, text.size(), now)) {
            core->drop_unrequested(now);
            continue;
        }
        if (routed->needs_native_screenshot && core->native) {
            if (core->gate.allow_answer(now)) core->native(routed->request_id);
            continue;
        }
        core->emit_all(core->gate.offer(now, std::move(routed->event), std::move(routed->payload)));
        core->arm_flush();
    }
    if (ws.is_open() && !core->stopping) co_await ws.async_close(websocket::close_code::none, tok);
}

// The handshake, then the connection's messages. Whoever spawned it closes the socket after.
asio::awaitable<void> serve(std::shared_ptr<DevToolsBridge::Core> core, std::shared_ptr<tcp::socket> sock) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    beast::flat_buffer buffer;
    // The whole handshake must come soon: a client that does not show the token in time is closed.
    asio::steady_timer deadline(core->ioc, kBridgeHandshakeTime);
    loopback::close_when_due(deadline, sock);
    auto head = co_await loopback::read_upgrade_request(*sock, buffer, 16 * 1024);
    if (!head) {
        handshake_failed(head.error());
        co_return;
    }
    auto& req = *head;
    if (!websocket::is_upgrade(req)) {
        handshake_failed("not a WebSocket upgrade request");
        co_return;
    }
    if (!loopback::same_text(req.target(), "/" + core->token)) {
        handshake_failed("wrong or missing token");
        co_return;
    }
    if (req[http::field::host] != "127.0.0.1:" + std::to_string(core->port)) {
        handshake_failed("unexpected Host");
        co_return;
    }
    // Only a client that showed the token takes one of the slots.
    if (core->slots >= kBridgeMaxConnections) {
        handshake_failed("too many connections");
        co_return;
    }
    ++core->slots;
    struct Slot {
        DevToolsBridge::Core* core;
        ~Slot() { --core->slots; }
    } slot{core.get()};
    auto ws = std::make_unique<Ws>(*sock);
    ws->read_message_max(kBridgeMaxMessage);
    ws->auto_fragment(false);
    auto [aec] = co_await ws->async_accept(req, tok);
    deadline.cancel();
    if (aec) {
        handshake_failed(aec.message());
        co_return;
    }
    if (core->stopping) co_return;
    core->connections.accepted(sock);
    co_await read_messages(core, *ws);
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
    auto port = loopback::listen_on_loopback(core->acceptor);
    if (!port) return std::unexpected(port.error());
    core->port = *port;

    // The coroutines keep the core alive until their last handler has run.
    loopback::start_accepting(core, serve, false, "[DevTools] bridge");
    std::unique_ptr<DevToolsBridge> bridge(new DevToolsBridge());
    bridge->port_ = core->port;
    bridge->token_ = core->token;
    bridge->core_ = std::move(core);
    spdlog::info("[DevTools] bridge started on port {}", bridge->port_);
    return bridge;
}

void DevToolsBridge::expect_answer(std::string type, Json request_id) {
    if (!core_) return;
    std::lock_guard<std::mutex> l(core_->gate_mutex);
    auto limit = answer_time_limit(type);
    core_->answers.expect(std::move(type), std::move(request_id), Gate::Clock::now() + limit);
}

void DevToolsBridge::expect_answer(std::string type, Json request_id, std::chrono::steady_clock::time_point deadline) {
    if (!core_) return;
    std::lock_guard<std::mutex> l(core_->gate_mutex);
    core_->answers.expect(std::move(type), std::move(request_id), deadline);
}

std::size_t DevToolsBridge::dropped_answers() const { return core_ ? core_->dropped.load() : 0; }

std::size_t DevToolsBridge::awaited_answers() const {
    if (!core_) return 0;
    std::lock_guard<std::mutex> l(core_->gate_mutex);
    return core_->answers.size();
}

void DevToolsBridge::stop_and_join() {
    if (!core_ || joined_) return;
    joined_ = true;
    asio::post(core_->ioc, [c = core_] { c->stop(); });
    // Not from the bridge's own handlers: they could never end while one of them waits.
    if (core_->ioc.running_in_this_thread()) return;
    core_->handlers.join();
}

DevToolsBridge::~DevToolsBridge() {
    if (!core_ || joined_) return;
    asio::post(core_->ioc, [c = core_] { c->stop(); });
}

}  // namespace moriv::preview
