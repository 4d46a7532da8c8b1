// Port forwarding through a real sshd to a loopback echo server: two clients at once, the
// half-close of one direction, the loopback-only listener, refusals and the forward's end.
#include <ifaddrs.h>

#include <functional>

#include "ssh/channels.hpp"

namespace moriv::test {
namespace {

// A loopback server that runs `serve` on each client in a thread of its own. Stops by itself when
// it goes: the listener and every client are shut down, the threads joined.
class ClientServer {
public:
    explicit ClientServer(std::function<void(int)> serve) {
        fd_ = listen_loopback(port_);
        accepter_ = std::thread([this, serve = std::move(serve)] {
            for (;;) {
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::lock_guard l(m_);
                clients_.push_back(c);
                threads_.emplace_back([c, serve] { serve(c); });
            }
        });
    }
    ~ClientServer() {
        ::shutdown(fd_, SHUT_RDWR);
        accepter_.join();
        ::close(fd_);
        {
            std::lock_guard l(m_);
            for (int c : clients_) ::shutdown(c, SHUT_RDWR);
        }
        for (auto& t : threads_) t.join();
        for (int c : clients_) ::close(c);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex m_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread accepter_;
};

// Echoes what each client sends; when the client has ended its sending side, answers "bye" and
// closes.
class EchoServer : public ClientServer {
public:
    EchoServer()
        : ClientServer([](int c) {
              char buf[4096];
              for (;;) {
                  ssize_t n = ::read(c, buf, sizeof buf);
                  if (n <= 0) break;
                  ScriptedServer::send_all(c, std::string(buf, static_cast<std::size_t>(n)));
              }
              ScriptedServer::send_all(c, "bye");
              ::shutdown(c, SHUT_WR);
          }) {}
};

// Reads until `want` bytes came, the peer ended, or five seconds passed.
std::string receive(int fd, std::size_t want) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// True when the peer ended the connection within five seconds.
bool ends(int fd) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return true;
    }
    return false;
}

// Byte `i` of a stream: changes within each 256 bytes and between blocks of 4 KiB, so that a lost,
// doubled or moved piece shows.
char pattern(std::size_t i) { return static_cast<char>((i * 131 + i / 4096) & 0xff); }

// Writes `bytes` of the pattern to each client, then closes it.
class StreamServer : public ClientServer {
public:
    explicit StreamServer(std::size_t bytes)
        : ClientServer([bytes](int c) {
              std::string block(256 * 1024, '\0');
              for (std::size_t at = 0; at < bytes;) {
                  std::size_t n = std::min(block.size(), bytes - at);
                  for (std::size_t i = 0; i < n; ++i) block[i] = pattern(at + i);
                  ScriptedServer::send_all(c, block.substr(0, n));
                  at += n;
              }
              ::shutdown(c, SHUT_WR);
          }) {}
};

// Reads a client's whole stream in pieces of `piece` bytes, first waiting `pause` (the socket and
// the channel fill meanwhile); answers the first byte that is not the pattern's, or the length
// when all of it was. Bounded by a minute.
std::size_t read_stream(int fd, std::size_t piece, std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    std::vector<char> buf(piece);
    std::size_t at = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            if (buf[static_cast<std::size_t>(i)] != pattern(at + static_cast<std::size_t>(i)))
                return at + static_cast<std::size_t>(i);
        at += static_cast<std::size_t>(n);
    }
    return at;
}

struct Forwards : Connected {
    EchoServer echo;
    std::string start(std::uint16_t local, std::uint16_t remote, Json host = "127.0.0.1",
                      const std::string& conn = "c") {
        auto id = ok("ssh_start_forward",
                     {{"connectionId", conn}, {"localPort", local}, {"remoteHost", host}, {"remotePort", remote}});
        return id.is_string() ? id.get<std::string>() : "";
    }
};

TEST_F(Forwards, TwoClientsAtOnceAndOneClosing) {
    const auto local = free_port();
    const auto id = start(local, echo.port());
    EXPECT_EQ(id, "pf-c-" + std::to_string(local) + "-" + std::to_string(echo.port()));
    EXPECT_EQ(
        ok("ssh_list_forwards"),
        Json::array({{{"id", id}, {"localPort", local}, {"remoteHost", "127.0.0.1"}, {"remotePort", echo.port()}}}));
    int a = connect_loopback(local);
    int b = connect_loopback(local);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ScriptedServer::send_all(a, "from a");
    ScriptedServer::send_all(b, "from b");
    EXPECT_EQ(receive(a, 6), "from a");
    EXPECT_EQ(receive(b, 6), "from b");
    ::close(a);
    ScriptedServer::send_all(b, std::string(100000, 'z'));
    EXPECT_EQ(receive(b, 100000), std::string(100000, 'z')) << "the other client goes on";
    ::close(b);
    EXPECT_EQ(ok("ssh_stop_forward", {{"forwardId", id}}), nullptr);
    EXPECT_EQ(err("ssh_stop_forward", {{"forwardId", id}}), "Not found: Forward not found: " + id);
    EXPECT_EQ(ok("ssh_list_forwards"), Json::array());
    EXPECT_TRUE(eventually([&] {
        int fd = connect_loopback(local);
        if (fd >= 0) ::close(fd);
        return fd < 0;
    })) << "a stopped forward listens no more";
}

TEST_F(Forwards, AHalfCloseStillReceivesTheAnswer) {
    const auto local = free_port();
    start(local, echo.port());
    int fd = connect_loopback(local);
    ASSERT_GE(fd, 0);
    ScriptedServer::send_all(fd, "ping");
    ::shutdown(fd, SHUT_WR);  // as `nc -N` does at the end of its input
    EXPECT_EQ(receive(fd, 100), "pingbye");
    ::close(fd);
}

TEST_F(Forwards, TheListenerIsOnLoopbackOnly) {
    const auto local = free_port();
    start(local, echo.port());
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    int tried = 0;
    for (auto* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        auto addr = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127) continue;
        addr.sin_port = htons(local);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i->ifa_name;
        ::close(fd);
        ++tried;
    }
    ::freeifaddrs(list);
    if (tried == 0) GTEST_SKIP() << "this machine has no address besides loopback";
}

TEST_F(Forwards, RefusalsAndAClosedRemotePort) {
    LogCapture logs;
    EXPECT_EQ(err("ssh_start_forward",
                  {{"connectionId", "c"}, {"localPort", 0}, {"remoteHost", nullptr}, {"remotePort", 80}}),
              "SSH error: Local port must be 1-65535");
    const auto local = free_port();
    const auto closed = free_port();
    const auto id = start(local, closed, nullptr);
    EXPECT_EQ(ok("ssh_list_forwards")[0]["remoteHost"], "localhost");
    EXPECT_EQ(err("ssh_start_forward",
                  {{"connectionId", "c"}, {"localPort", local}, {"remoteHost", nullptr}, {"remotePort", 1}}),
              "SSH error: Bind port " + std::to_string(local) + ": Address already in use");
    int fd = connect_loopback(local);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ends(fd)) << "a client of a refused channel is let go";
    ::close(fd);
    EXPECT_TRUE(eventually([&] { return logs.all().find("Failed to open direct-tcpip: ") != std::string::npos; }))
        << logs.all();
    EXPECT_EQ(ok("ssh_list_forwards").size(), 1u) << "the forward keeps listening";
    EXPECT_TRUE(logs.has("info app_lib::ssh::port_forward: Port forward started: 127.0.0.1:" + std::to_string(local) +
                         " → localhost:" + std::to_string(closed)))
        << logs.all();
    ok("ssh_stop_forward", {{"forwardId", id}});
    EXPECT_TRUE(eventually([&] {
        return logs.has("info app_lib::ssh::port_forward: Port forward stopped: 127.0.0.1:" + std::to_string(local) +
                        " → localhost:" + std::to_string(closed));
    })) << logs.all();
}

TEST_F(Forwards, AnUnknownConnectionLetsClientsGoAndADisconnectEndsTheForwards) {
    LogCapture logs;
    const auto ghost_port = free_port();
    start(ghost_port, echo.port(), "127.0.0.1", "ghost");
    int fd = connect_loopback(ghost_port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ends(fd));
    ::close(fd);
    EXPECT_TRUE(eventually([&] {
        return logs.has("warning app_lib::ssh::port_forward: SSH connection ghost not available for port forward");
    })) << logs.all();

    const auto local = free_port();
    start(local, echo.port());
    EXPECT_EQ(ok("ssh_list_forwards").size(), 2u);
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "c"}}), nullptr);
    auto left = ok("ssh_list_forwards");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], "pf-ghost-" + std::to_string(ghost_port) + "-" + std::to_string(echo.port()));
    EXPECT_TRUE(eventually([&] {
        int c = connect_loopback(local);
        if (c >= 0) ::close(c);
        return c < 0;
    }));
}

// Remote-to-local bytes are passed on as their packets come, gathered, or held back while the
// local socket is full: whichever way, each client gets its own stream whole and in order, with
// another client's stream going at once.
TEST_F(Forwards, StreamsArriveWholeAndInOrderHoweverTheClientsRead) {
    constexpr std::size_t kBytes = 8u << 20;
    StreamServer source(kBytes);
    const auto local = free_port();
    start(local, source.port());
    struct Reader {
        const char* name;
        std::size_t piece;
        std::chrono::milliseconds pause;
    };
    const Reader readers[] = {
        {"reads at once, large pieces", 256 * 1024, std::chrono::milliseconds(0)},
        {"reads late, small pieces", 1000, std::chrono::milliseconds(500)},
        {"reads late, large pieces", 64 * 1024, std::chrono::milliseconds(1500)},
    };
    std::vector<int> fds;
    for (const auto& r : readers) {
        fds.push_back(connect_loopback(local));
        ASSERT_GE(fds.back(), 0) << r.name;
    }
    std::vector<std::size_t> got(fds.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < fds.size(); ++i)
        threads.emplace_back([&, i] { got[i] = read_stream(fds[i], readers[i].piece, readers[i].pause); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < fds.size(); ++i) {
        EXPECT_EQ(got[i], kBytes) << readers[i].name << ": the stream differs or ends at this byte";
        ::close(fds[i]);
    }
}

// A client whose channel has nothing to carry is still let go when the connection closes.
TEST_F(Forwards, ADisconnectEndsAnIdleClient) {
    const auto local = free_port();
    start(local, echo.port());
    int fd = connect_loopback(local);
    ASSERT_GE(fd, 0);
    ScriptedServer::send_all(fd, "ping");
    EXPECT_EQ(receive(fd, 4), "ping");
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "c"}}), nullptr);
    EXPECT_TRUE(ends(fd));
    ::close(fd);
}

}  // namespace
}  // namespace moriv::test
