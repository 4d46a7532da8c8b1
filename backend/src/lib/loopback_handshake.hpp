#pragma once
// What the app's WebSocket servers on 127.0.0.1 share around their own handshakes: the listener,
// the loop that takes connections, and the client's upgrade request, which must come whole within
// a bound time. Beast compiles slowly: only the servers include this.
#include <spdlog/spdlog.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/socket.hpp"

namespace moriv::loopback {

// Opens `acceptor` on 127.0.0.1, at a port the system picks, on a socket no child process
// inherits (the web processes and every program the app starts): the port, or why not.
inline std::expected<std::uint16_t, std::string> listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor) {
    boost::system::error_code ec;
    boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address_v4("127.0.0.1"), 0);
    auto raw = platform::open_stream_socket(ep.protocol().family());
    if (!raw) return std::unexpected("bind failed: " + std::system_category().message(raw.error()));
    acceptor.assign(ep.protocol(), *raw, ec);
    if (ec) platform::close_descriptor(*raw);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("bind failed: " + ec.message());
    auto local = acceptor.local_endpoint(ec);
    if (ec) return std::unexpected("local_addr: " + ec.message());
    return local.port();
}

// Takes connections until the server stops (`core->stopping`, the acceptor closed): each one is in
// `core->connections` and counted in `core->handlers` while `serve(core, socket)` runs, and its
// socket is closed after. Handshakes under way are bounded by `connections`, the oldest giving way.
template <class Core, class Serve>
boost::asio::awaitable<void> accept_connections(std::shared_ptr<Core> core, Serve serve, bool no_delay) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    for (;;) {
        auto sock = std::make_shared<tcp::socket>(core->ioc);
        auto [ec] = co_await core->acceptor.async_accept(*sock, asio::as_tuple(asio::use_awaitable));
        if (core->stopping || !core->acceptor.is_open()) co_return;
        if (ec) continue;
        boost::system::error_code ignored;
        if (no_delay) sock->set_option(tcp::no_delay(true), ignored);
        core->connections.add(sock);
        core->handlers.begin();
        asio::co_spawn(core->ioc, serve(core, sock), [core, sock](std::exception_ptr) {
            boost::system::error_code ignored;
            sock->close(ignored);
            core->connections.remove(sock);
            core->handlers.end();
        });
    }
}

// Starts `accept_connections` on the core's strand, itself counted in `core->handlers` until it
// ends; a failure of the loop is logged as "{what} failed: {why}".
template <class Core, class Serve>
void start_accepting(std::shared_ptr<Core> core, Serve serve, bool no_delay, std::string_view what) {
    core->handlers.begin();
    boost::asio::co_spawn(core->ioc, accept_connections(core, serve, no_delay),
                          [core, what = std::string(what)](std::exception_ptr e) {
                              if (e) {
                                  try {
                                      std::rethrow_exception(e);
                                  } catch (const std::exception& ex) {
                                      spdlog::error("{} failed: {}", what, ex.what());
                                  } catch (...) {}
                              }
                              core->handlers.end();
                          });
}

using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// Closes `sock` when `deadline` is due, unless the deadline is cancelled first (once upgraded).
inline void close_when_due(boost::asio::steady_timer& deadline, std::shared_ptr<boost::asio::ip::tcp::socket> sock) {
    deadline.async_wait([sock = std::move(sock)](boost::system::error_code ec) {
        if (!ec) {
            boost::system::error_code ignored;
            sock->close(ignored);
        }
    });
}

// The request's head; fails with why ("no handshake in time" when the deadline closed the socket).
inline boost::asio::awaitable<std::expected<UpgradeRequest, std::string>> read_upgrade_request(
    boost::asio::ip::tcp::socket& sock, boost::beast::flat_buffer& buffer, std::uint32_t header_limit) {
    boost::beast::http::request_parser<boost::beast::http::empty_body> parser;
    parser.header_limit(header_limit);
    auto [ec, n] = co_await boost::beast::http::async_read(sock, buffer, parser,
                                                           boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) {
        const bool late = ec == boost::asio::error::operation_aborted || ec == boost::asio::error::bad_descriptor;
        co_return std::unexpected(late ? std::string("no handshake in time") : ec.message());
    }
    co_return parser.release();
}

}  // namespace moriv::loopback
