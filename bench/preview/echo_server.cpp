// The baseline of the full-path benchmark: a bare Beast WebSocket echo on 127.0.0.1. Prints its
// port, answers each message with the same text, one thread per connection, and exits when its
// standard input closes (so it never outlives the benchmark that started it).
#include <unistd.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

int main() {
    asio::io_context ioc;
    tcp::acceptor acc(ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    std::printf("%u\n", static_cast<unsigned>(acc.local_endpoint().port()));
    std::fflush(stdout);
    std::thread([] {
        char c;
        while (::read(0, &c, 1) > 0) {}
        std::_Exit(0);
    }).detach();
    for (;;) {
        tcp::socket s(ioc);
        beast::error_code ec;
        acc.accept(s, ec);
        if (ec) continue;
        std::thread([s = std::move(s)]() mutable {
            beast::websocket::stream<tcp::socket> ws(std::move(s));
            beast::error_code ec;
            ws.accept(ec);
            if (ec) return;
            beast::flat_buffer b;
            for (;;) {
                ws.read(b, ec);
                if (ec) return;
                ws.text(ws.got_text());
                ws.write(b.data(), ec);
                if (ec) return;
                b.consume(b.size());
            }
        }).detach();
    }
}
