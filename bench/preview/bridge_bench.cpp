// Console messages through the devtools bridge to emitted events, against a bare Beast WebSocket
// server reading the same frames. Prints messages per second, median latency and the ratios.
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "preview/devtools/bridge.hpp"
#include "preview/ws_client.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Counts what the bridge emits.
struct Counter : moriv::EventSink {
    std::atomic<std::size_t> n{0};
    void emit(std::string_view, moriv::Json) override { n.fetch_add(1, std::memory_order_release); }
};

// The baseline: a bare Beast WebSocket server that only reads and counts the messages.
struct Echo {
    asio::io_context ioc;
    tcp::acceptor acc{ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
    std::atomic<std::size_t> n{0};
    std::thread t;
    Echo() {
        t = std::thread([this] {
            tcp::socket s(ioc);
            acc.accept(s);
            beast::websocket::stream<tcp::socket> ws(std::move(s));
            ws.accept();
            beast::flat_buffer b;
            beast::error_code ec;
            for (;;) {
                ws.read(b, ec);
                if (ec) break;
                b.consume(b.size());
                n.fetch_add(1, std::memory_order_release);
            }
        });
    }
    ~Echo() {
        if (t.joinable()) t.join();
    }
};

const std::string kMessage = R"({"type":"console","level":"log","args":["hello",1,null],"timestamp":1700000000000})";

template <class Count>
double throughput(moriv::previewtest::WsClient& c, Count count, std::size_t messages) {
    std::string burst;
    for (std::size_t i = 0; i < messages; ++i) burst += moriv::previewtest::WsClient::frame(0x1, kMessage);
    std::size_t before = count();
    auto t0 = Clock::now();
    c.send_raw(burst);
    while (count() < before + messages) std::this_thread::yield();
    return messages / std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class Count>
double median_latency_us(moriv::previewtest::WsClient& c, Count count, int rounds) {
    std::vector<double> us;
    std::string f = moriv::previewtest::WsClient::frame(0x1, kMessage);
    for (int i = 0; i < rounds; ++i) {
        std::size_t before = count();
        auto t0 = Clock::now();
        c.send_raw(f);
        while (count() <= before) std::this_thread::yield();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

}  // namespace

// bench_preview_bridge [messages] [rounds]
int main(int argc, char** argv) {
    const std::size_t kMessages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
    const int kRounds = argc > 2 ? std::atoi(argv[2]) : 2000;

    auto counter = std::make_shared<Counter>();
    auto bridge = moriv::preview::DevToolsBridge::start(moriv::AppHandle(counter));
    if (!bridge) return 1;
    moriv::previewtest::WsClient bc((*bridge)->port());
    bc.handshake("/" + (*bridge)->token(), "127.0.0.1:" + std::to_string((*bridge)->port()));
    auto bridge_count = [&] { return counter->n.load(std::memory_order_acquire); };

    Echo echo;
    moriv::previewtest::WsClient ec(echo.acc.local_endpoint().port());
    ec.handshake("/", "127.0.0.1");
    auto echo_count = [&] { return echo.n.load(std::memory_order_acquire); };

    double bridge_rate = throughput(bc, bridge_count, kMessages);
    double echo_rate = throughput(ec, echo_count, kMessages);
    double bridge_lat = median_latency_us(bc, bridge_count, kRounds);
    double echo_lat = median_latency_us(ec, echo_count, kRounds);

    std::printf("bridge: %.0f console messages/s, median latency %.1f us (to the emitted event)\n", bridge_rate,
                bridge_lat);
    std::printf("bare Beast reader: %.0f messages/s, median latency %.1f us\n", echo_rate, echo_lat);
    std::printf("ratios: throughput %.2f of bare, latency %.2fx bare\n", bridge_rate / echo_rate,
                bridge_lat / echo_lat);
    (*bridge)->stop_and_join();
    return 0;
}
