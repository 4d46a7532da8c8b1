// Holds Beast: it compiles slowly.
#include "shell/byte_stream_socket.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/byte_stream.hpp"
#include "lib/loopback_door.hpp"
#include "lib/loopback_handshake.hpp"
#include "lib/work_queue.hpp"
#include "platform/number_text.hpp"
#include "platform/random.hpp"
#include "shell/byte_stream_route.hpp"

namespace moriv::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct ByteStreamSocket::Core {
    // Every handler of the server runs in this order on the shared worker pool.
    asio::strand<asio::io_context::executor_type> ioc{asio::make_strand(WorkPool::shared().io())};
    tcp::acceptor acceptor{ioc};
    std::string origin;
    std::string token;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    loopback::Connections connections{kByteSocketMaxPending};
    std::size_t slots = 0;  // streams open (on the strand)
    loopback::Handlers handlers;

    void stop() {
        stopping = true;
        beast::error_code ec;
        acceptor.close(ec);
        connections.shutdown_all();
    }
};

namespace {

void refused(std::string_view why) { spdlog::warn("[ByteSocket] connection refused: {}", why); }

// A path segment as the page's encodeURIComponent wrote it; none when an escape is broken.
std::optional<std::string> decode_segment(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        auto byte = platform::parse_hex<std::uint8_t>(s.substr(i + 1, 2));
        if (!byte) return std::nullopt;
        out.push_back(static_cast<char>(*byte));
        i += 2;
    }
    return out;
}

struct Target {
    std::string_view token, name, key;
};

// "/<token>/<name>/<key>"
std::optional<Target> split_target(std::string_view t) {
    if (!t.starts_with('/')) return std::nullopt;
    t.remove_prefix(1);
    auto a = t.find('/');
    if (a == std::string_view::npos) return std::nullopt;
    auto b = t.find('/', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    Target out{t.substr(0, a), t.substr(a + 1, b - a - 1), t.substr(b + 1)};
    if (out.name.empty() || out.key.empty() || out.key.find_first_of("/?#") != std::string_view::npos)
        return std::nullopt;
    return out;
}

using Ws = websocket::stream<tcp::socket&>;

// What the client sends is read only to see the close (or the connection's end), then the
// stream's sender is woken to end too.
asio::awaitable<void> watch_client(Ws& ws, bool& gone, asio::steady_timer& bell, asio::steady_timer& done) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    beast::flat_buffer msg;
    for (;;) {
        msg.clear();
        auto [ec, n] = co_await ws.async_read(msg, tok);
        if (ec) break;
    }
    gone = true;
    bell.cancel();
    done.cancel();
}

// Waits for the stream's wake (which rings the bell from the writer's thread, through the strand),
// the client's going, or `until`.
asio::awaitable<void> wait_bell(asio::steady_timer& bell, asio::steady_timer::time_point until) {
    bell.expires_at(until);
    co_await bell.async_wait(asio::as_tuple(asio::use_awaitable));
}

// The stream's bytes, in messages as large as what is waiting, until it ends or the client goes;
// true when it ended and the close was sent. In a flood (the last message was a large one and went
// moments ago) what follows within kByteSocketGather joins the message, up to its largest size:
// each message costs the web process a turn of its main thread, whatever its size. Echoes and
// redraws, small, go at once.
asio::awaitable<bool> send_stream(ByteStreamSocket::Core& core, Ws& ws, ByteStream& stream, const bool& gone,
                                  asio::steady_timer& bell) {
    using Clock = asio::steady_timer::clock_type;
    auto tok = asio::as_tuple(asio::use_awaitable);
    std::vector<char> buf(kByteSocketMaxMessage);
    Clock::time_point last_sent{};
    std::size_t last_size = 0;
    bool ended = false;
    while (!gone && !core.stopping && !ended) {
        auto r = stream.read(buf.data(), buf.size());
        if (r.status == ByteStream::Status::Ended) {
            ended = true;
            break;
        }
        if (r.status == ByteStream::Status::Empty) {
            co_await wait_bell(bell, Clock::time_point::max());
            continue;
        }
        std::size_t have = r.size;
        auto now = Clock::now();
        if (last_size >= ByteStream::kWakeBytes && now - last_sent < kByteSocketGather) {
            const auto until = now + kByteSocketGather;
            while (have < buf.size() && !gone && !core.stopping) {
                auto more = stream.read(buf.data() + have, buf.size() - have);
                if (more.status == ByteStream::Status::Data) {
                    have += more.size;
                    continue;
                }
                if (more.status == ByteStream::Status::Ended) {
                    ended = true;
                    break;
                }
                if (Clock::now() >= until) break;
                co_await wait_bell(bell, until);
            }
        }
        auto [ec, n] = co_await ws.async_write(asio::buffer(buf.data(), have), tok);
        if (ec) co_return false;
        last_sent = Clock::now();
        last_size = have;
    }
    if (!ended || gone || core.stopping) co_return false;
    auto [ec] = co_await ws.async_close(websocket::close_code::normal, tok);
    co_return !ec;
}

asio::awaitable<void> serve(std::shared_ptr<ByteStreamSocket::Core> core, std::shared_ptr<tcp::socket> sock) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    beast::flat_buffer buffer;
    // The whole handshake must come soon; a client that does not finish it in time is closed.
    asio::steady_timer deadline(core->ioc, kByteSocketHandshakeTime);
    loopback::close_when_due(deadline, sock);
    auto head = co_await loopback::read_upgrade_request(*sock, buffer, 8 * 1024);
    if (!head) {
        refused(head.error());
        co_return;
    }
    auto& req = *head;
    auto answer = [&](http::status status) -> asio::awaitable<void> {
        http::response<http::empty_body> res{status, req.version()};
        res.set(http::field::connection, "close");
        res.prepare_payload();
        co_await http::async_write(*sock, res, asio::as_tuple(asio::use_awaitable));
    };
    auto target = split_target(req.target());
    if (!websocket::is_upgrade(req) || !target) {
        refused("not a stream's upgrade request");
        co_await answer(http::status::bad_request);
        co_return;
    }
    if (!loopback::same_text(target->token, core->token)) {
        refused("wrong or missing token");
        co_await answer(http::status::forbidden);
        co_return;
    }
    if (req[http::field::host] != "127.0.0.1:" + std::to_string(core->port) ||
        req[http::field::origin] != core->origin) {
        refused("unexpected Host or Origin");
        co_await answer(http::status::forbidden);
        co_return;
    }
    if (core->slots >= kByteSocketMaxConnections) {
        refused("too many streams");
        co_await answer(http::status::service_unavailable);
        co_return;
    }
    auto name = decode_segment(target->name);
    auto key = decode_segment(target->key);
    std::shared_ptr<ByteStream> stream = name && key ? open_byte_stream(*name, *key) : nullptr;
    if (!stream) {
        co_await answer(http::status::not_found);
        co_return;
    }
    ++core->slots;
    struct Slot {
        ByteStreamSocket::Core* core;
        std::shared_ptr<ByteStream> stream;
        // A stream left by its reader keeps nothing more.
        ~Slot() {
            stream->abandon();
            --core->slots;
        }
    } slot{core.get(), stream};

    Ws ws(*sock);
    ws.read_message_max(4096);  // the client has nothing to say
    ws.auto_fragment(false);
    ws.binary(true);
    auto [aec] = co_await ws.async_accept(req, tok);
    deadline.cancel();
    if (aec || core->stopping) co_return;
    core->connections.accepted(sock);

    // Both timers wait for ever until cancelled: `bell` by the stream's wake or the client's
    // going, `done` by the watcher's end.
    auto bell = std::make_shared<asio::steady_timer>(core->ioc);
    asio::steady_timer done(core->ioc, asio::steady_timer::time_point::max());
    bool gone = false;
    std::weak_ptr<asio::steady_timer> weak_bell = bell;
    stream->set_wake([ex = core->ioc, weak_bell] {
        asio::post(ex, [weak_bell] {
            if (auto b = weak_bell.lock()) b->cancel();
        });
    });
    // The watcher reads beside the sender; the connection ends once both have.
    core->handlers.begin();
    asio::co_spawn(core->ioc, watch_client(ws, gone, *bell, done),
                   [core](std::exception_ptr) { core->handlers.end(); });
    bool closed = co_await send_stream(*core, ws, *stream, gone, *bell);
    if (gone) co_return;
    beast::error_code ignored;
    // After a close the client answers it; otherwise, or when it does not in time, the socket ends.
    if (closed) {
        done.expires_after(kByteSocketHandshakeTime);
        co_await done.async_wait(tok);
        if (gone) co_return;
    }
    sock->shutdown(tcp::socket::shutdown_both, ignored);
    done.expires_at(asio::steady_timer::time_point::max());
    co_await done.async_wait(tok);
}

std::mutex current_m;
std::shared_ptr<ByteStreamSocket>& current() {
    static std::shared_ptr<ByteStreamSocket> s;
    return s;
}

}  // namespace

std::expected<std::unique_ptr<ByteStreamSocket>, std::string> ByteStreamSocket::start(std::string origin) {
    auto token = platform::random_hex(16);  // 128 bits
    if (!token) return std::unexpected("bind failed: no random source (errno " + std::to_string(token.error()) + ")");
    auto core = std::make_shared<Core>();
    core->origin = std::move(origin);
    core->token = *token;
    auto port = loopback::listen_on_loopback(core->acceptor);
    if (!port) return std::unexpected(port.error());
    core->port = *port;

    loopback::start_accepting(core, serve, true, "[ByteSocket] server");
    std::unique_ptr<ByteStreamSocket> server(new ByteStreamSocket());
    server->port_ = core->port;
    server->token_ = core->token;
    server->core_ = std::move(core);
    return server;
}

std::string ByteStreamSocket::origin() const { return "ws://127.0.0.1:" + std::to_string(port_); }

void ByteStreamSocket::stop_and_join() {
    if (!core_ || joined_) return;
    joined_ = true;
    asio::post(core_->ioc, [c = core_] { c->stop(); });
    if (core_->ioc.running_in_this_thread()) return;
    core_->handlers.join();
}

ByteStreamSocket::~ByteStreamSocket() {
    if (!core_ || joined_) return;
    asio::post(core_->ioc, [c = core_] { c->stop(); });
}

void use_byte_stream_socket(std::shared_ptr<ByteStreamSocket> server) {
    std::lock_guard<std::mutex> l(current_m);
    current() = std::move(server);
}

std::string byte_stream_socket() {
    std::lock_guard<std::mutex> l(current_m);
    auto& s = current();
    return s ? s->origin() + "/" + s->token() : std::string();
}

}  // namespace moriv::shell
