// The one translation unit that holds Beast: it compiles slowly.
#include "preview/devtools/bridge.hpp"

#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <set>
#include <thread>

#include "platform/random.hpp"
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
    bool stopping = false;
    // Open connections, so a stop can close them at once (touched only on the bridge's thread).
    std::set<std::shared_ptr<tcp::socket>> sockets;
    std::thread thread;

    void stop() {
        stopping = true;
        beast::error_code ec;
        acceptor.close(ec);
        for (auto& s : sockets) s->close(ec);
    }
};

namespace {

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void handshake_failed(std::string_view why) { spdlog::warn("[DevTools] handshake failed: {}", why); }

asio::awaitable<void> serve(std::shared_ptr<DevToolsBridge::Core> core, std::shared_ptr<tcp::socket> sock) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(16 * 1024);
    // The request must come soon; a silent client does not hold a connection slot for long.
    asio::steady_timer deadline(core->ioc, std::chrono::seconds(10));
    deadline.async_wait([sock](beast::error_code ec) {
        if (!ec) {
            beast::error_code ignored;
            sock->close(ignored);
        }
    });
    auto [rec, rn] = co_await http::async_read(*sock, buffer, parser, tok);
    deadline.cancel();
    if (rec) {
        handshake_failed(rec.message());
        co_return;
    }
    auto req = parser.release();
    if (!websocket::is_upgrade(req)) {
        handshake_failed("not a WebSocket upgrade request");
        co_return;
    }
    if (!same_text(req.target(), "/" + core->token)) {
        handshake_failed("wrong or missing token");
        co_return;
    }
    if (req[http::field::host] != "127.0.0.1:" + std::to_string(core->port)) {
        handshake_failed("unexpected Host");
        co_return;
    }
    websocket::stream<tcp::socket&> ws(*sock);
    ws.read_message_max(kBridgeMaxMessage);
    ws.auto_fragment(false);
    auto [aec] = co_await ws.async_accept(req, tok);
    if (aec) {
        handshake_failed(aec.message());
        co_return;
    }
    for (;;) {
        beast::flat_buffer msg;
        auto [ec, n] = co_await ws.async_read(msg, tok);
        if (ec) break;
        if (!ws.got_text()) continue;
        auto data = msg.cdata();
        auto routed = route_agent_message(std::string_view(static_cast<const char*>(data.data()), data.size()));
        if (!routed) continue;
        if (routed->needs_native_screenshot && core->native) {
            core->native(routed->request_id);
            continue;
        }
        core->app.emit(routed->event, std::move(routed->payload));
    }
    if (ws.is_open() && !core->stopping) {
        auto [cec] = co_await ws.async_close(websocket::close_code::none, tok);
        (void)cec;
    }
}

asio::awaitable<void> accept_loop(std::shared_ptr<DevToolsBridge::Core> core) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    for (;;) {
        auto sock = std::make_shared<tcp::socket>(core->ioc);
        auto [ec] = co_await core->acceptor.async_accept(*sock, tok);
        if (core->stopping || !core->acceptor.is_open()) co_return;
        if (ec) continue;
        if (core->sockets.size() >= kBridgeMaxConnections) {
            handshake_failed("too many connections");
            beast::error_code ignored;
            sock->close(ignored);
            continue;
        }
        core->sockets.insert(sock);
        asio::co_spawn(core->ioc, serve(core, sock), [core, sock](std::exception_ptr) {
            beast::error_code ignored;
            sock->close(ignored);
            core->sockets.erase(sock);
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
