// The byte stream server driven by a real WebSocket client (Beast) on loopback: who is let in,
// and what a stream's reader gets.
#include "shell/byte_stream_socket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/byte_stream.hpp"
#include "lib/loopback_handshake.hpp"
#include "preview/ws_client.hpp"
#include "shell/byte_stream_route.hpp"
#include "support/eventually.hpp"

namespace moriv {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using shell::ByteStreamSocket;
using tcp = asio::ip::tcp;

constexpr const char* kOrigin = "moriv-app://localhost";

// The streams the test routes hand out, by key: each key gives its stream once, as a terminal's
// output does (a second open while the first is read gives none).
struct Streams {
    std::mutex m;
    std::map<std::string, std::shared_ptr<ByteStream>> ready;
    std::atomic<int> opened{0};

    std::shared_ptr<ByteStream> add(const std::string& key) {
        auto s = std::make_shared<ByteStream>();
        std::lock_guard<std::mutex> l(m);
        ready[key] = s;
        return s;
    }
    std::shared_ptr<ByteStream> open(std::string_view key) {
        std::lock_guard<std::mutex> l(m);
        auto it = ready.find(std::string(key));
        if (it == ready.end()) return nullptr;
        auto s = it->second;
        ready.erase(it);
        ++opened;
        return s;
    }
};

Streams& streams() {
    static Streams* s = [] {
        auto* made = new Streams();
        shell::serve_byte_stream("test-output", [made](std::string_view key) { return made->open(key); });
        return made;
    }();
    return *s;
}

struct Server {
    std::unique_ptr<ByteStreamSocket> s;
    Server() {
        streams();
        auto started = ByteStreamSocket::start(kOrigin);
        EXPECT_TRUE(started) << started.error();
        if (started) s = std::move(*started);
    }
    ~Server() {
        if (s) s->stop_and_join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(s->port()); }
};

struct Client {
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    http::status status{};
    beast::error_code ec;

    // The handshake for `target` with these Origin and Host (empty: left out); `status` is the
    // server's answer.
    Client(std::uint16_t port, const std::string& target, const std::string& origin = kOrigin,
           std::optional<std::string> host = std::nullopt) {
        ws.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
        if (ec) return;
        // Every read below is bounded: a server that says nothing fails the test instead of hanging it.
        timeval tv{10, 0};
        ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
            if (!origin.empty()) req.set(http::field::origin, origin);
        }));
        websocket::response_type res;
        ws.handshake(res, host.value_or("127.0.0.1:" + std::to_string(port)), target, ec);
        status = res.result();
    }

    // Every message until the server closes: the bytes, the count and the largest.
    struct Read {
        std::string bytes;
        std::size_t messages = 0, largest = 0;
        bool binary = true;
        beast::error_code end;
        websocket::close_reason reason;
    };
    Read read_all() {
        Read r;
        beast::flat_buffer buf;
        for (;;) {
            buf.clear();
            ws.read(buf, r.end);
            if (r.end) break;
            r.binary = r.binary && ws.got_binary();
            ++r.messages;
            r.largest = std::max(r.largest, buf.size());
            r.bytes.append(static_cast<const char*>(buf.cdata().data()), buf.size());
        }
        r.reason = ws.reason();
        return r;
    }
};

std::string target(const ByteStreamSocket& s, const std::string& key, const std::string& name = "test-output") {
    return "/" + s.token() + "/" + name + "/" + key;
}

TEST(ByteSocket, RefusesWhatIsNotTheAppsOwnPageBeforeOpeningAStream) {
    Server server;
    ASSERT_TRUE(server.s);
    const std::string tok = server.s->token();
    std::string wrong = tok;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string target, origin;
        std::optional<std::string> host;
        http::status status;
    } cases[] = {
        {"a wrong token", "/" + wrong + "/test-output/k", kOrigin, std::nullopt, http::status::forbidden},
        {"a token cut short", "/" + tok.substr(0, 16) + "/test-output/k", kOrigin, std::nullopt,
         http::status::forbidden},
        {"no token", "/test-output/k", kOrigin, std::nullopt, http::status::bad_request},
        {"another origin", target(*server.s, "k"), "http://localhost:5173", std::nullopt, http::status::forbidden},
        {"no origin", target(*server.s, "k"), "", std::nullopt, http::status::forbidden},
        {"another host", target(*server.s, "k"), kOrigin, "localhost:" + std::to_string(server.s->port()),
         http::status::forbidden},
        {"an unknown route", target(*server.s, "k", "other-output"), kOrigin, std::nullopt, http::status::not_found},
        {"a broken escape", target(*server.s, "k%2"), kOrigin, std::nullopt, http::status::not_found},
    };
    streams().add("k");
    for (const auto& c : cases) {
        Client client(server.s->port(), c.target, c.origin, c.host);
        EXPECT_TRUE(client.ec) << c.what;
        EXPECT_EQ(client.status, c.status) << c.what;
    }
    EXPECT_EQ(streams().opened.load(), 0);
    // The same stream with everything right.
    Client ok(server.s->port(), target(*server.s, "k"));
    EXPECT_FALSE(ok.ec) << ok.ec.message();
    EXPECT_EQ(streams().opened.load(), 1);
    // The key was given once: a second reader gets none, as from the scheme.
    Client again(server.s->port(), target(*server.s, "k"));
    EXPECT_EQ(again.status, http::status::not_found);
}

// A writer on its own thread, pieces of every size with and without `more`, then the end: the
// reader gets every byte once, in order, in binary messages no larger than the bound, and a
// normal close after the last.
TEST(ByteSocket, EveryByteInOrderAcrossManyMessagesThenANormalClose) {
    Server server;
    ASSERT_TRUE(server.s);
    auto stream = streams().add("order key");
    std::string sent;
    std::uint32_t x = 12345;
    for (std::size_t piece = 0; sent.size() < (6u << 20); ++piece) {
        x = x * 1103515245u + 12345u;
        std::size_t n = 1 + (x >> 8) % (piece % 7 == 0 ? 300000 : 5000);
        for (std::size_t i = 0; i < n; ++i) sent.push_back(static_cast<char>((sent.size() * 31 + piece) & 0xFF));
    }
    Client client(server.s->port(), target(*server.s, "order%20key"));
    ASSERT_FALSE(client.ec) << client.ec.message();
    std::thread writer([&] {
        std::size_t at = 0, piece = 0;
        while (at < sent.size()) {
            std::size_t n = std::min<std::size_t>(sent.size() - at, 1 + (piece * 7919) % 70000);
            stream->write(std::string_view(sent).substr(at, n), piece % 3 != 0);
            at += n;
            if (++piece % 50 == 0) std::this_thread::yield();
        }
        stream->close();
    });
    auto got = client.read_all();
    writer.join();
    EXPECT_EQ(got.end, websocket::error::closed) << got.end.message();
    EXPECT_EQ(got.reason.code, websocket::close_code::normal);
    EXPECT_TRUE(got.binary);
    ASSERT_EQ(got.bytes.size(), sent.size());
    EXPECT_TRUE(got.bytes == sent) << "the bytes differ";
    EXPECT_GT(got.messages, 1u);
    EXPECT_LE(got.largest, shell::kByteSocketMaxMessage);
}

// Bytes written before the reader came, and the end before it read them, still arrive.
TEST(ByteSocket, WhatWasWrittenBeforeTheReaderCameArrivesBeforeTheEnd) {
    Server server;
    ASSERT_TRUE(server.s);
    auto stream = streams().add("early");
    stream->write("12\n");
    stream->write(std::string(300000, 'e'));
    stream->close();
    Client client(server.s->port(), target(*server.s, "early"));
    ASSERT_FALSE(client.ec) << client.ec.message();
    auto got = client.read_all();
    EXPECT_EQ(got.reason.code, websocket::close_code::normal);
    EXPECT_EQ(got.bytes, "12\n" + std::string(300000, 'e'));
}

// A reader that closes its socket, one whose connection just ends, and a server that stops: each
// leaves the stream abandoned, so the writer keeps nothing more.
TEST(ByteSocket, AReaderGoneOrAStopAbandonsTheStream) {
    for (const char* how : {"close", "drop", "stop"}) {
        Server server;
        ASSERT_TRUE(server.s);
        auto stream = streams().add(how);
        {
            Client client(server.s->port(), target(*server.s, how));
            ASSERT_FALSE(client.ec) << how << ": " << client.ec.message();
            stream->write("first");
            beast::flat_buffer buf;
            client.ws.read(buf, client.ec);
            ASSERT_FALSE(client.ec) << how;
            EXPECT_EQ(beast::buffers_to_string(buf.cdata()), "first");
            if (std::string_view(how) == "close") client.ws.close(websocket::close_code::going_away, client.ec);
            if (std::string_view(how) == "stop") {
                server.s->stop_and_join();
                client.ws.read(buf, client.ec);
                EXPECT_TRUE(client.ec) << how << ": the connection stays open";
            }
        }  // "drop": the client's socket closes here
        EXPECT_TRUE(test::eventually([&] { return !stream->write("more"); })) << how;
    }
}

TEST(ByteSocket, ASilentConnectionIsClosedAndStreamsAreBounded) {
    Server server;
    ASSERT_TRUE(server.s);
    // Says nothing: closed by the server within its handshake time (the wait is the client's own bound).
    previewtest::WsClient silent(server.s->port());
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(silent.closed_by_peer(10000));

    std::vector<std::unique_ptr<Client>> open;
    for (std::size_t i = 0; i < shell::kByteSocketMaxConnections; ++i) {
        std::string key = "many" + std::to_string(i);
        streams().add(key);
        open.push_back(std::make_unique<Client>(server.s->port(), target(*server.s, key)));
        ASSERT_FALSE(open.back()->ec) << i << ": " << open.back()->ec.message();
    }
    streams().add("one more");
    {
        Client refused(server.s->port(), target(*server.s, "one%20more"));
        EXPECT_EQ(refused.status, http::status::service_unavailable);
    }
    // A slot comes back once a reader goes.
    open.front()->ws.close(websocket::close_code::normal, open.front()->ec);
    open.erase(open.begin());
    EXPECT_TRUE(test::eventually([&] {
        Client again(server.s->port(), target(*server.s, "one%20more"));
        return !again.ec;
    }));
}

TEST(ByteSocket, ThePagesAddressIsTheRunningServers) {
    shell::use_byte_stream_socket(nullptr);
    EXPECT_EQ(shell::byte_stream_socket(), "");
    auto started = ByteStreamSocket::start(kOrigin);
    ASSERT_TRUE(started);
    std::shared_ptr<ByteStreamSocket> s = std::move(*started);
    shell::use_byte_stream_socket(s);
    EXPECT_EQ(s->origin(), "ws://127.0.0.1:" + std::to_string(s->port()));
    EXPECT_EQ(shell::byte_stream_socket(), s->origin() + "/" + s->token());
    EXPECT_EQ(s->token().size(), 32u);
    shell::use_byte_stream_socket(nullptr);
    s->stop_and_join();
}

}  // namespace
}  // namespace moriv

// The app's web processes and every program it starts would otherwise inherit the listener.
TEST(LoopbackListener, IsOnLoopbackAndClosedOnExec) {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor(ioc);
    auto port = moriv::loopback::listen_on_loopback(acceptor);
    ASSERT_TRUE(port) << port.error();
    EXPECT_NE(*port, 0);
    EXPECT_EQ(acceptor.local_endpoint().address().to_string(), "127.0.0.1");
    const int flags = ::fcntl(acceptor.native_handle(), F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_TRUE(flags & FD_CLOEXEC);
}
