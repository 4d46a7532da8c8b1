#include "ssh/forward.hpp"

#include <libssh/callbacks.h>

#include <cstring>
#include <list>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/socket.hpp"
#include "ssh/channel.hpp"
#include "ssh/log.hpp"
#include "ssh/runtime.hpp"
#include "ssh/spawn.hpp"

namespace moriv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using boost::system::error_code;

struct PortForwardState::Forward : std::enable_shared_from_this<PortForwardState::Forward> {
    std::string connection_id;
    std::uint16_t local_port = 0;
    std::string remote_host;
    std::uint16_t remote_port = 0;
    asio::strand<asio::io_context::executor_type> strand;
    tcp::acceptor acceptor;
    std::atomic<bool> ended{false};  // the listener failed for good: nothing listens any more

    Forward() : strand(asio::make_strand(ssh::runtime())), acceptor(strand) {}
    std::string route() const {
        return "127.0.0.1:" + std::to_string(local_port) + " → " + remote_host + ":" + std::to_string(remote_port);
    }
    void stop() {
        asio::post(strand, [self = shared_from_this()] {
            error_code ec;
            self->acceptor.close(ec);
        });
    }
};

namespace ssh {
namespace {

using Forward = PortForwardState::Forward;
constexpr auto kOpenLimit = std::chrono::seconds(15);
constexpr std::size_t kCopyBytes = 128 * 1024;

// What the channel's callbacks share with the copy of one client. Remote-to-local bytes are taken
// from the channel as their packets are read (no turn of the copy task per packet, no read call):
// small ones gathered here and written once per burst of packets (a write to a local socket costs
// more than the copy), large ones written straight from the channel's buffer. What the socket
// cannot take stays in the channel's buffer, its window closed for it, until the socket has room.
struct Flow {
    int fd = -1;                                            // the local client's socket
    std::vector<char> buf = std::vector<char>(kCopyBytes);  // remote bytes not yet written
    std::size_t off = 0, len = 0;
    bool blocked = false;     // the socket took less than offered: nothing more goes until it has room
    bool backlog = false;     // remote bytes wait in the channel's buffer
    bool failed = false;      // the socket refused a write
    bool signalled = false;   // a callback saw something for the copy task since its last turn
    asio::steady_timer wake;  // cancelled with `signalled` set, for a copy task that sleeps
    ssh_channel_callbacks_struct callbacks{};
    explicit Flow(asio::strand<asio::io_context::executor_type>& ex) : wake(ex, Clock::time_point::max()) {}
    std::size_t held() const { return len - off; }
    void nudge() {
        signalled = true;
        wake.cancel();
    }
};

// Gathered bytes go out in writes of at least this much while packets keep coming.
constexpr std::size_t kGather = 64 * 1024;

// Writes what the flow holds, then `extra`, in one call; answers how much of `extra` went. Marks
// the flow blocked when the socket took less, failed when it refused.
std::size_t write_out(Flow& f, const char* extra, std::size_t extra_len) {
    auto n = platform::send_now(f.fd, f.buf.data() + f.off, f.held(), extra, extra_len);
    if (!n) {
        f.failed = true;
        return 0;
    }
    std::size_t sent = *n;
    std::size_t from_held = std::min(sent, f.held());
    f.off += from_held;
    if (f.off == f.len) f.off = f.len = 0;
    std::size_t taken = sent - from_held;
    if (f.held() > 0 || taken < extra_len) f.blocked = true;
    return taken;
}

// From a callback or a hook: the copy task waits for the socket once it is blocked.
void write_out_and_tell(Flow& f, const char* extra, std::size_t extra_len, std::size_t& taken) {
    taken = write_out(f, extra, extra_len);
    if (f.blocked || f.failed) f.nudge();
}

// The data is everything the channel's buffer holds; the bytes taken leave it.
int on_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* user) {
    auto& f = *static_cast<Flow*>(user);
    if (is_stderr || len == 0 || f.failed) return 0;
    if (f.blocked) {
        f.backlog = true;
        return 0;
    }
    // Not blocked, so nothing was written in part: the gathered bytes start at the front.
    if (f.held() + len < kGather) {
        std::memcpy(f.buf.data() + f.len, data, len);
        f.len += len;
        return static_cast<int>(len);
    }
    std::size_t taken = 0;
    write_out_and_tell(f, static_cast<const char*>(data), len, taken);
    f.backlog = taken < len;
    return static_cast<int>(taken);
}

// Carries one local client through its channel, both directions, until both have ended. The end
// of one direction is passed on as an end (EOF, or a shutdown of the socket's sending side) and
// the other keeps going.
asio::awaitable<void> copy_task(std::shared_ptr<Session::Core> core, Channel ch, tcp::socket sock) {
    using namespace asio::experimental::awaitable_operators;
    Session::Core& c = *core;
    error_code ec;
    sock.non_blocking(true, ec);
    Flow flow(c.strand);
    flow.fd = sock.native_handle();
    ChannelWatch watch(c, ch.get(), waking_callbacks(flow, on_data), flow.wake, [&flow] {
        std::size_t none = 0;
        if (!flow.blocked && !flow.failed && flow.held() > 0) write_out_and_tell(flow, nullptr, 0, none);
    });
    // Bytes that arrived before the callbacks were set (the channel was open meanwhile).
    flow.backlog = ssh_channel_poll(ch.get(), 0) > 0;
    // Local to remote.
    std::vector<char> up(kCopyBytes);
    std::size_t up_len = 0, up_off = 0;
    bool local_eof = false, remote_eof = false;
    bool local_readable = true;  // not yet known to have nothing to read
    for (;;) {
        if (c.closed || flow.failed) break;
        flow.signalled = false;
        bool busy = false;
        auto before = c.socket_counter.in_bytes;
        if (flow.held() > 0) {
            // Gathered bytes, or a socket that may have room now (write_out marks it blocked again).
            auto was = flow.held();
            flow.blocked = false;
            write_out(flow, nullptr, 0);
            if (flow.held() < was) busy = true;
        }
        if (flow.held() == 0) flow.blocked = false;
        if (!flow.blocked && flow.held() == 0 && flow.backlog) {
            // Blocked while reading: a packet read meanwhile must not pass these bytes.
            flow.blocked = true;
            flow.backlog = false;
            int n = read_available(c, ch.get(), flow.buf.data(), flow.buf.size());
            flow.blocked = false;
            if (n > 0) {
                flow.off = 0;
                flow.len = static_cast<std::size_t>(n);
                if (flow.len == flow.buf.size()) flow.backlog = true;
                write_out(flow, nullptr, 0);
                busy = true;
            } else if (n < 0 && n != SSH_EOF) {
                break;
            }
        }
        if (!remote_eof && flow.held() == 0 && !flow.backlog &&
            (ssh_channel_is_eof(ch.get()) || ssh_channel_is_closed(ch.get()))) {
            remote_eof = true;
            sock.shutdown(tcp::socket::shutdown_send, ec);
        }
        if (up_off == up_len && !local_eof && local_readable) {
            auto n = sock.read_some(asio::buffer(up), ec);
            if (ec == asio::error::eof) {
                local_eof = true;
                ssh_channel_send_eof(ch.get());
            } else if (ec == asio::error::would_block || ec == asio::error::try_again) {
                local_readable = false;
            } else if (ec) {
                break;
            } else if (n > 0) {
                up_len = n;
                up_off = 0;
                busy = true;
            }
        }
        if (up_off < up_len) {
            if (ssh_channel_is_closed(ch.get())) break;
            int w = ssh_channel_write(ch.get(), up.data() + up_off, static_cast<std::uint32_t>(up_len - up_off));
            if (w < 0) break;
            if (w > 0) busy = true;
            up_off += static_cast<std::size_t>(w);
        }
        share_progress(c, before);
        c.kick();
        if (c.closed || flow.failed) break;
        if (local_eof && remote_eof && up_off == up_len) break;
        // A channel the server closed carries nothing more either way.
        if (ssh_channel_is_closed(ch.get()) && flow.held() == 0 && !flow.backlog) break;
        if (busy || flow.signalled) {
            co_await asio::post(c.strand, use_awaitable);
            continue;
        }
        // Waits for the socket (room for held bytes, or bytes to send) or for the callbacks.
        bool want_write = flow.blocked || flow.backlog;
        bool want_read = !local_eof && up_off == up_len;
        flow.wake.expires_at(Clock::time_point::max());
        if (!want_write && !want_read) {
            co_await flow.wake.async_wait(asio::redirect_error(use_awaitable, ec));
            continue;
        }
        error_code wait_ec;
        auto which = co_await (sock.async_wait(want_write ? tcp::socket::wait_write : tcp::socket::wait_read,
                                               asio::redirect_error(use_awaitable, wait_ec)) ||
                               flow.wake.async_wait(asio::redirect_error(use_awaitable, ec)));
        if (which.index() == 0 && !want_write) local_readable = true;
    }
    error_code ignored;
    sock.close(ignored);
}

// On the session's owner: opens the channel for one accepted client and starts its copy.
asio::awaitable<std::optional<std::string>> open_forward(std::shared_ptr<Session::Core> core, int fd, std::string host,
                                                         std::uint16_t port, std::uint16_t local_port) {
    Session::Core& c = *core;
    tcp::socket sock(c.strand);
    error_code ec;
    sock.assign(tcp::v4(), fd, ec);
    if (ec) {
        platform::close_descriptor(fd);
        co_return ec.message();
    }
    if (!c.s || c.closed) co_return std::string("the connection is closed");
    Channel ch(core, ssh_channel_new(c.s));
    if (!ch) co_return client_error(c);
    auto step = co_await until_done(
        c, std::bind_front(ssh_channel_open_forward, ch.get(), host.c_str(), port, "127.0.0.1", local_port),
        Clock::now() + kOpenLimit);
    if (!step.done() || step.rc != SSH_OK) co_return step_error(c, step);
    asio::co_spawn(c.strand, copy_task(core, std::move(ch), std::move(sock)), spawn_guard("SSH forward copy"));
    co_return std::nullopt;
}

bool transient(const error_code& ec) {
    switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
        case EINTR:
        case EPROTO:
        case EPERM:
        case ETIMEDOUT: return ec.category() == boost::system::system_category();
        default: return false;
    }
}

asio::awaitable<void> accept_loop(std::shared_ptr<Forward> f, std::weak_ptr<SshManager> manager) {
    asio::steady_timer backoff(f->strand);
    auto pause = std::chrono::milliseconds(50);
    for (;;) {
        error_code ec;
        tcp::socket client = co_await f->acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec == asio::error::operation_aborted || !f->acceptor.is_open()) break;
        if (ec) {
            if (transient(ec)) {
                // Out of descriptors and the like: wait a little and listen on.
                log(spdlog::level::warn, kForwardTarget, "Accept failed: {}; retrying", ec.message());
                backoff.expires_after(pause);
                co_await backoff.async_wait(asio::redirect_error(use_awaitable, ec));
                pause = std::min(pause * 2, std::chrono::milliseconds(2000));
                continue;
            }
            log(spdlog::level::err, kForwardTarget, "Accept failed: {}", ec.message());
            f->ended = true;
            break;
        }
        pause = std::chrono::milliseconds(50);
        auto ssh = manager.lock();
        auto handle = ssh ? get_connection_handle(*ssh, f->connection_id)
                          : Result<SshHandle>(std::unexpected(AppError::connection_not_found(f->connection_id)));
        if (!handle) {
            log(spdlog::level::warn, kForwardTarget, "SSH connection {} not available for port forward",
                f->connection_id);
            continue;  // the client's socket closes here
        }
        int fd = client.release(ec);
        if (ec) continue;
        auto core = (*handle)->core().shared_from_this();
        handle->reset();
        auto failed = co_await asio::co_spawn(
            core->strand, open_forward(core, fd, f->remote_host, f->remote_port, f->local_port), use_awaitable);
        if (failed) log(spdlog::level::err, kForwardTarget, "Failed to open direct-tcpip: {}", *failed);
    }
    error_code ignored;
    f->acceptor.close(ignored);
    log(spdlog::level::info, kForwardTarget, "Port forward stopped: {}", f->route());
}

}  // namespace
}  // namespace ssh

PortForwardState::~PortForwardState() {
    if (auto map = forwards_.lock())
        for (auto& [id, f] : **map) f->stop();
}

Result<std::string> ssh_start_forward(Arg<"connectionId", std::string> connection_id_arg,
                                      Arg<"localPort", std::uint16_t> local_port_arg,
                                      Arg<"remoteHost", std::optional<std::string>> remote_host,
                                      Arg<"remotePort", std::uint16_t> remote_port_arg, SshManager& ssh,
                                      PortForwardState& forwards) {
    using namespace ssh;
    const std::string& connection_id = *connection_id_arg;
    const std::uint16_t local_port = *local_port_arg;
    const std::uint16_t remote_port = *remote_port_arg;
    if (local_port == 0) return std::unexpected(AppError::ssh("Local port must be 1-65535"));
    auto f = std::make_shared<Forward>();
    f->connection_id = connection_id;
    f->local_port = local_port;
    f->remote_host = remote_host->value_or("localhost");
    f->remote_port = remote_port;
    const std::string id = "pf-" + connection_id + "-" + std::to_string(local_port) + "-" + std::to_string(remote_port);
    error_code ec;
    const tcp::endpoint at(asio::ip::address_v4::loopback(), local_port);
    // On a socket no child process inherits.
    auto raw = platform::open_stream_socket(at.protocol().family());
    if (!raw) ec = error_code(raw.error(), boost::system::system_category());
    if (!ec) f->acceptor.assign(at.protocol(), *raw, ec);
    if (ec && raw) platform::close_descriptor(*raw);
    if (!ec) f->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) f->acceptor.bind(at, ec);
    if (!ec) f->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(AppError::ssh("Bind port " + std::to_string(local_port) + ": " + ec.message()));

    std::shared_ptr<Forward> replaced;
    {
        auto map = forwards.forwards().lock();
        if (!map) {
            f->stop();
            return std::unexpected(AppError::lock_poisoned());
        }
        auto& slot = (**map)[id];
        replaced = std::exchange(slot, f);
    }
    // A replaced forward whose listener died is only a record; a live one cannot be here, since
    // its port would have refused the bind.
    if (replaced) replaced->stop();
    asio::co_spawn(f->strand, accept_loop(f, ssh.weak_from_this()), spawn_guard("SSH forward"));
    log(spdlog::level::info, kForwardTarget, "Port forward started: {}", f->route());
    return id;
}

Result<void> ssh_stop_forward(Arg<"forwardId", std::string> forward_id, PortForwardState& forwards) {
    std::shared_ptr<PortForwardState::Forward> f;
    {
        auto map = forwards.forwards().lock();
        if (!map) return std::unexpected(AppError::lock_poisoned());
        auto node = (*map)->extract(*forward_id);
        if (node.empty()) return std::unexpected(AppError::not_found("Forward not found: " + *forward_id));
        f = std::move(node.mapped());
    }
    f->stop();
    return {};
}

Result<std::vector<ActiveForward>> ssh_list_forwards(PortForwardState& forwards) {
    auto map = forwards.forwards().lock();
    if (!map) return std::unexpected(AppError::lock_poisoned());
    std::vector<ActiveForward> out;
    // A forward whose listener failed for good listens no more, so it is no longer listed.
    std::erase_if(**map, [](const auto& e) { return e.second->ended.load(); });
    for (const auto& [id, f] : **map) out.push_back({id, f->local_port, f->remote_host, f->remote_port});
    return out;
}

void stop_forwards_of(const std::string& connection_id, PortForwardState& forwards) {
    std::vector<std::shared_ptr<PortForwardState::Forward>> stopped;
    {
        auto map = forwards.forwards().lock();
        if (!map) return;
        for (auto it = (*map)->begin(); it != (*map)->end();) {
            if (it->second->connection_id == connection_id) {
                stopped.push_back(std::move(it->second));
                it = (*map)->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& f : stopped) f->stop();
}

}  // namespace moriv
