#pragma once
// The start of a connection to one of the app's WebSocket servers on 127.0.0.1: the client's
// upgrade request, which must come whole within a bound time. Beast compiles slowly: only the
// servers include this.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace moriv::loopback {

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
    auto [ec, n] =
        co_await boost::beast::http::async_read(sock, buffer, parser, boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) {
        const bool late = ec == boost::asio::error::operation_aborted || ec == boost::asio::error::bad_descriptor;
        co_return std::unexpected(late ? std::string("no handshake in time") : ec.message());
    }
    co_return parser.release();
}

}  // namespace moriv::loopback
