// Console messages through the devtools bridge to emitted events, against a bare Beast WebSocket
// server reading the same frames, within the budget of what the bridge hands on at once. Prints
// messages per second, median latency and the ratios; never waits without a bound.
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
#include "preview/devtools/gate.hpp"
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

// Waits until `count()` reaches `target`, at most `bound`; false when it did not.
template <class Count>
bool wait_for(Count count, std::size_t target, std::chrono::seconds bound) {
    auto until = Clock::now() + bound;
    while (count() < target) {
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// The bridge hands on kGateDirect entries a window at once and the rest at the window's end, so a
// burst is timed within that budget, each after a quiet window: messages a second of the median
// burst, or 0 when one did not arrive whole.
template <class Count>
double burst_rate(moriv::previewtest::WsClient& c, Count count, std::size_t burst_size, int bursts) {
    std::string burst;
    for (std::size_t i = 0; i < burst_size; ++i) burst += moriv::previewtest::WsClient::frame(0x1, kMessage);
    std::vector<double> rates;
    for (int i = 0; i < bursts; ++i) {
        std::this_thread::sleep_for(moriv::preview::kGateWindow + std::chrono::milliseconds(100));
        std::size_t before = count();
        auto t0 = Clock::now();
        c.send_raw(burst);
        if (!wait_for(count, before + burst_size, std::chrono::seconds(10))) return 0;
        rates.push_back(burst_size / std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// Single messages 5 ms apart (200 a second, inside the budget): the median latency in us, or 0
// when one did not arrive.
template <class Count>
double median_latency_us(moriv::previewtest::WsClient& c, Count count, int rounds) {
    std::vector<double> us;
    std::string f = moriv::previewtest::WsClient::frame(0x1, kMessage);
    std::this_thread::sleep_for(moriv::preview::kGateWindow + std::chrono::milliseconds(100));
    for (int i = 0; i < rounds; ++i) {
        std::size_t before = count();
        auto t0 = Clock::now();
        c.send_raw(f);
        if (!wait_for(count, before + 1, std::chrono::seconds(10))) return 0;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(5));
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

}  // namespace

// bench_preview_bridge [burst] [bursts] [rounds]
int main(int argc, char** argv) {
    const std::size_t kBurst =
        std::min<std::size_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200, moriv::preview::kGateDirect);
    const int kBursts = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const int kRounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 300);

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

    double bridge_rate = burst_rate(bc, bridge_count, kBurst, kBursts);
    double echo_rate = burst_rate(ec, echo_count, kBurst, kBursts);
    double bridge_lat = median_latency_us(bc, bridge_count, kRounds);
    double echo_lat = median_latency_us(ec, echo_count, kRounds);

    std::printf("bursts of %zu, the median of %d; single messages 5 ms apart, %d\n", kBurst, kBursts, kRounds);
    std::printf("bridge: %.0f console messages/s, median latency %.1f us (to the emitted event)\n", bridge_rate,
                bridge_lat);
    std::printf("bare Beast reader: %.0f messages/s, median latency %.1f us\n", echo_rate, echo_lat);
    std::printf("ratios: throughput %.2f of bare, latency %.2fx bare\n", bridge_rate / echo_rate,
                bridge_lat / echo_lat);
    (*bridge)->stop_and_join();
    return 0;
}
