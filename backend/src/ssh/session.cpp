#include "ssh/session.hpp"

#include <libssh/server.h>  // ssh_send_keepalive is declared here, for clients too

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>

#include "platform/socket.hpp"
#include "ssh/channel.hpp"
#include "ssh/keys.hpp"
#include "ssh/log.hpp"
#include "ssh/runtime.hpp"
#include "ssh/secret.hpp"
#include "ssh/session_core.hpp"
#include "ssh/spawn.hpp"

namespace moriv::ssh {

namespace {

using asio::awaitable;
using asio::use_awaitable;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// libssh reads 4 KiB per poll: a burst of up to 1 MiB per wake of the pump.
constexpr int kPollBurst = 256;
// After a burst that carried bulk data the pump lets the next packets gather before it reads
// again: a wake costs more than its packets (tens of microseconds across the pool's threads on a
// virtual machine), and a server's pseudo-terminal sends 4 KiB at a time. Through a flood the pause
// grows until a wake takes about kGatherTarget, within its bounds, and what came meanwhile is read
// without a wait for the socket. Keystrokes and their echo come in smaller bursts and are read at
// once.
constexpr auto kGatherPause = std::chrono::microseconds(500);
constexpr auto kGatherPauseMost = std::chrono::microseconds(4000);
constexpr std::uint64_t kGatherTarget = 256u << 10;
constexpr std::uint64_t kBulkBurst = 2048;

std::string error_text(const error_code& ec) {
    if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
    return ec.message();
}

std::string session_error(ssh_session s) {
    const char* e = s ? ssh_get_error(s) : nullptr;
    return e && *e ? e : "session error";
}

// A timer for a deadline whose expiry runs `on_expiry` on the owner. A late expiry, after its
// waiter moved on, only wakes some other waiter spuriously.
struct Deadline {
    std::shared_ptr<bool> expired = std::make_shared<bool>(false);
    asio::steady_timer timer;
    template <class F>
    Deadline(Session::Core& c, Clock::time_point at, F on_expiry) : timer(c.strand, at) {
        timer.async_wait([flag = expired, f = std::move(on_expiry)](const error_code& ec) {
            if (ec) return;
            *flag = true;
            f();
        });
    }
};

// Frees a channel unless closing the session already freed it.
struct ChannelGuard {
    Session::Core& core;
    ssh_channel channel;
    ~ChannelGuard() {
        if (channel && !core.closed) ssh_channel_free(channel);
    }
};

}  // namespace

// ---- the owner ----

Session::Core::Core(SessionOptions o)
    : options(o),
      strand(asio::make_strand(runtime())),
      sock(strand),
      progress(strand, Clock::time_point::max()),
      keepalive_timer(strand) {}

Session::Core::~Core() {
    if (event) {
        if (s) ssh_event_remove_session(event, s);
        ssh_event_free(event);
    }
    if (s) ssh_free(s);
}

bool Session::Core::transport_ended() const {
    if (!s) return true;
    return !ssh_is_connected(s) || (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

void Session::Core::kick() {
    if (s && pump_reading && (ssh_get_poll_flags(s) & SSH_WRITE_PENDING)) {
        error_code ec;
        sock.cancel(ec);
    }
}

void Session::Core::packets_read() {
    for (auto& f : read_hooks) f();
    progress.cancel();
}

ChannelWatch::ChannelWatch(Session::Core& core, ssh_channel ch, ssh_channel_callbacks_struct& callbacks,
                           asio::steady_timer& wake, std::function<void()> hook)
    : core_(core), ch_(ch), callbacks_(callbacks) {
    ssh_set_channel_callbacks(ch_, &callbacks_);
    wake_at_ = core_.close_wakes.insert(core_.close_wakes.end(), &wake);
    hook_at_ = core_.read_hooks.insert(core_.read_hooks.end(), std::move(hook));
}

ChannelWatch::~ChannelWatch() {
    if (!core_.closed) ssh_remove_channel_callbacks(ch_, &callbacks_);
    core_.close_wakes.erase(wake_at_);
    core_.read_hooks.erase(hook_at_);
}

void Session::Core::close_session(bool polite) {
    if (closing || closed) return;
    closing = true;
    auto listeners = std::move(close_listeners);
    close_listeners.clear();
    for (auto& f : listeners) {
        try {
            f();
        } catch (const std::exception& e) {
            log(spdlog::level::warn, kClientTarget, "SSH close listener failed: {}", e.what());
        }
    }
    sftp.reset();
    closed = true;
    for (auto* t : close_wakes) t->cancel();
    live = false;
    if (event && s) {
        ssh_event_remove_session(event, s);
        ssh_event_free(event);
        event = nullptr;
    }
    if (s) {
        // The session was given its socket, so it does not close it: that is ours to do. A socket
        // libssh closed itself after an error reads as -1 here.
        int fd = ssh_get_fd(s);
        // Marked writable, the disconnect message goes out at once instead of waiting in the
        // buffer that the disconnect then clears.
        if (polite && !transport_ended()) ssh_set_fd_towrite(s);
        ssh_disconnect(s);  // frees every channel still open on the session
        if (fd >= 0) platform::close_descriptor(fd);
        else if (!socket_adopted && socket_fd >= 0) platform::close_descriptor(socket_fd);
    } else if (socket_fd >= 0) {
        platform::close_descriptor(socket_fd);
    }
    socket_fd = -1;
    error_code ec;
    sock.close(ec);
    keepalive_timer.cancel();
    progress.cancel();
}

awaitable<Wait> Session::Core::wait_socket(Clock::time_point deadline) {
    if (closed) co_return Wait::Closed;
    if (Clock::now() >= deadline) co_return Wait::Expired;
    auto self = shared_from_this();
    Deadline d(*this, deadline, [self] {
        error_code ec;
        self->sock.cancel(ec);
    });
    bool write = (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) != 0;
    error_code ec;
    co_await sock.async_wait(write ? asio::posix::descriptor_base::wait_write : asio::posix::descriptor_base::wait_read,
                             asio::redirect_error(use_awaitable, ec));
    if (*d.expired) co_return Wait::Expired;
    if (closed || (ec && ec != asio::error::operation_aborted)) co_return Wait::Closed;
    co_return Wait::Ready;
}

awaitable<Wait> Session::Core::wait_progress(Clock::time_point deadline) {
    if (closed) co_return Wait::Closed;
    if (Clock::now() >= deadline) co_return Wait::Expired;
    error_code ec;
    if (deadline == Clock::time_point::max()) {
        // No timer of its own: a wait per turn of a busy channel is common, a timer per wait costs.
        co_await progress.async_wait(asio::redirect_error(use_awaitable, ec));
        co_return closed ? Wait::Closed : Wait::Ready;
    }
    auto self = shared_from_this();
    Deadline d(*this, deadline, [self] { self->progress.cancel(); });
    co_await progress.async_wait(asio::redirect_error(use_awaitable, ec));
    if (closed) co_return Wait::Closed;
    if (*d.expired) co_return Wait::Expired;
    co_return Wait::Ready;
}

awaitable<void> Session::Core::pump() {
    asio::steady_timer pause(strand);
    auto gather = kGatherPause;
    bool flooding = false;  // the last burst was bulk and came during a pause
    while (!closed) {
        error_code ec;
        if (!flooding) {
            bool write = (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) != 0;
            pump_reading = !write;
            co_await sock.async_wait(
                write ? asio::posix::descriptor_base::wait_write : asio::posix::descriptor_base::wait_read,
                asio::redirect_error(use_awaitable, ec));
            pump_reading = false;
            if (closed) break;
            if (ec && ec != asio::error::operation_aborted) {
                close_session(false);
                break;
            }
        }
        // One wake takes what the socket holds: libssh reads a few KiB per poll, and a wake of
        // every waiter per few KiB is what capped the channels' rate.
        const auto burst_start = socket_counter.in_bytes;
        for (int i = 0; i < kPollBurst; ++i) {
            auto before = socket_counter.in_bytes;
            ssh_event_dopoll(event, 0);
            if (closed || socket_counter.in_bytes == before || transport_ended()) break;
        }
        if (closed) break;
        const auto burst = socket_counter.in_bytes - burst_start;
        if (burst > 0 || !flooding) packets_read();
        if (transport_ended()) {
            log(spdlog::level::info, kClientTarget, "SSH transport ended: {}", session_error(s));
            close_session(false);
            break;
        }
        if (burst >= kBulkBurst && !(ssh_get_poll_flags(s) & SSH_WRITE_PENDING)) {
            gather = flooding ? std::clamp(gather * static_cast<long>(kGatherTarget) / static_cast<long>(burst),
                                           kGatherPause, kGatherPauseMost)
                              : kGatherPause;
            pause.expires_after(gather);
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
            flooding = true;
        } else {
            flooding = false;
            gather = kGatherPause;
        }
    }
    progress.cancel();
}

awaitable<void> Session::Core::keepalive() {
    std::uint64_t last = socket_counter.in_bytes;
    int quiet = 0;
    while (!closed) {
        keepalive_timer.expires_after(options.keepalive_interval);
        error_code ec;
        co_await keepalive_timer.async_wait(asio::redirect_error(use_awaitable, ec));
        if (closed) break;
        if (socket_counter.in_bytes != last) {
            last = socket_counter.in_bytes;
            quiet = 0;
            continue;
        }
        if (++quiet > options.keepalive_count_max) {
            log(spdlog::level::warn, kClientTarget, "SSH server stopped answering keep-alives; closing the session");
            close_session(false);
            break;
        }
        // A request with a reply: the answer is what shows the server alive. The first call
        // settles an answered earlier request, so the second sends; an unanswered one sends none.
        ssh_send_keepalive(s);
        ssh_send_keepalive(s);
        kick();
        if (transport_ended()) {
            close_session(false);
            break;
        }
    }
}

awaitable<std::expected<HostKey, ConnectFailure>> Session::Core::connect(std::string host, std::uint16_t port,
                                                                         std::string user, std::string host_keys,
                                                                         Clock::time_point deadline) {
    using Failed = std::unexpected<ConnectFailure>;
    if (s || closed) co_return Failed(ConnectFailure{false, "the session was used before"});
    struct Net {
        tcp::resolver resolver;
        tcp::socket socket;
        explicit Net(asio::strand<asio::io_context::executor_type>& ex) : resolver(ex), socket(ex) {}
    };
    auto net = std::make_shared<Net>(strand);
    {
        Deadline d(*this, deadline, [net] {
            error_code ec;
            net->resolver.cancel();
            net->socket.close(ec);
        });
        error_code ec;
        auto endpoints =
            co_await net->resolver.async_resolve(host, std::to_string(port), asio::redirect_error(use_awaitable, ec));
        if (*d.expired) co_return Failed(ConnectFailure{true, {}});
        if (ec) co_return Failed(ConnectFailure{false, "failed to lookup address information: " + ec.message()});
        // Each address in turn, on sockets that no child process inherits.
        error_code last = asio::error::host_not_found;
        for (const auto& entry : endpoints) {
            auto ep = entry.endpoint();
            auto raw = platform::open_stream_socket(ep.protocol().family());
            if (!raw) {
                last = error_code(raw.error(), boost::system::system_category());
                continue;
            }
            net->socket.close(ec);
            net->socket.assign(ep.protocol(), *raw, ec);
            co_await net->socket.async_connect(ep, asio::redirect_error(use_awaitable, ec));
            if (*d.expired) co_return Failed(ConnectFailure{true, {}});
            if (!ec) break;
            last = ec;
        }
        if (!net->socket.is_open() || ec) co_return Failed(ConnectFailure{false, error_text(ec ? ec : last)});
    }
    error_code ec;
    net->socket.set_option(tcp::no_delay(true), ec);
    int fd = net->socket.release(ec);
    if (ec || fd < 0) co_return Failed(ConnectFailure{false, error_text(ec)});
    auto watched = platform::duplicate_descriptor(fd);
    if (!watched) {
        platform::close_descriptor(fd);
        co_return Failed(
            ConnectFailure{false, error_text(error_code(watched.error(), boost::system::system_category()))});
    }
    sock.assign(*watched);

    s = ssh_new();
    if (!s) {
        platform::close_descriptor(fd);
        socket_fd = -1;
        co_return Failed(ConnectFailure{false, "cannot create an SSH session"});
    }
    int no = 0;
    int verbosity = SSH_LOG_NOLOG;
    unsigned int port_value = port;
    // The user's SSH configuration is not read, and libssh reads no known_hosts file: it would
    // open one without a bound and wait on a FIFO. The caller read the file and names the
    // algorithms of the keys it holds for the host, so they come first (the check itself is ours).
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port_value);
    ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    if (!host_keys.empty()) ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, host_keys.c_str());
    ssh_options_set(s, SSH_OPTIONS_FD, &fd);  // used by the session, closed by us
    socket_fd = fd;
    ssh_set_counters(s, &socket_counter, &raw_counter);
    ssh_set_blocking(s, 0);

    for (;;) {
        auto before = socket_counter.in_bytes;
        int rc = ssh_connect(s);
        if (ssh_get_fd(s) == socket_fd) socket_adopted = true;
        if (rc == SSH_OK) break;
        if (rc == SSH_ERROR) co_return Failed(ConnectFailure{false, session_error(s)});
        if (socket_counter.in_bytes != before) continue;
        auto w = co_await wait_socket(deadline);
        if (w == Wait::Expired) co_return Failed(ConnectFailure{true, {}});
        if (w == Wait::Closed) co_return Failed(ConnectFailure{false, session_error(s)});
    }

    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK || !key)
        co_return Failed(ConnectFailure{false, "the server presented no host key"});
    char* b64 = nullptr;
    HostKey hk;
    if (ssh_pki_export_pubkey_base64(key, &b64) == SSH_OK && b64) {
        const char* type = ssh_key_type_to_char(ssh_key_type(key));
        hk = HostKey{type ? type : "", b64};
    }
    ssh_string_free_char(b64);
    ssh_key_free(key);
    if (hk.base64.empty()) co_return Failed(ConnectFailure{false, "cannot read the server's host key"});

    event = ssh_event_new();
    if (!event || ssh_event_add_session(event, s) != SSH_OK)
        co_return Failed(ConnectFailure{false, "cannot watch the session"});
    live = true;
    asio::co_spawn(strand, [self = shared_from_this()] { return self->pump(); }, spawn_guard("SSH pump"));
    co_return hk;
}

awaitable<AuthOutcome> Session::Core::authenticate(std::function<int()> attempt, Clock::time_point deadline) {
    if (!s || closed || !event) co_return AuthOutcome{AuthVerdict::Failed, "not connected"};
    for (;;) {
        auto before = socket_counter.in_bytes;
        int rc = attempt();
        kick();
        switch (rc) {
            case SSH_AUTH_SUCCESS: co_return AuthOutcome{AuthVerdict::Accepted, {}};
            case SSH_AUTH_DENIED:
            case SSH_AUTH_PARTIAL: co_return AuthOutcome{AuthVerdict::Refused, {}};
            case SSH_AUTH_AGAIN: break;
            default: co_return AuthOutcome{AuthVerdict::Failed, session_error(s)};
        }
        if (socket_counter.in_bytes != before) continue;
        auto w = co_await wait_progress(deadline);
        if (w == Wait::Expired) co_return AuthOutcome{AuthVerdict::TimedOut, {}};
        if (w == Wait::Closed) co_return AuthOutcome{AuthVerdict::Failed, session_error(s)};
    }
}

awaitable<std::optional<std::string>> Session::Core::run_command(std::string command, std::size_t max_bytes,
                                                                 Clock::time_point deadline) {
    if (!s || closed || !event) co_return std::nullopt;
    ChannelGuard guard{*this, ssh_channel_new(s)};
    if (!guard.channel) co_return std::nullopt;
    ssh_channel ch = guard.channel;
    int rc;
    for (;;) {
        auto before = socket_counter.in_bytes;
        if ((rc = ssh_channel_open_session(ch)) != SSH_AGAIN) break;
        kick();
        if (socket_counter.in_bytes != before) continue;
        if (co_await wait_progress(deadline) != Wait::Ready) co_return std::nullopt;
    }
    if (rc != SSH_OK) co_return std::nullopt;
    for (;;) {
        auto before = socket_counter.in_bytes;
        if ((rc = ssh_channel_request_exec(ch, command.c_str())) != SSH_AGAIN) break;
        kick();
        if (socket_counter.in_bytes != before) continue;
        if (co_await wait_progress(deadline) != Wait::Ready) co_return std::nullopt;
    }
    if (rc != SSH_OK) co_return std::nullopt;
    kick();
    std::string out;
    char buf[256];
    while (out.size() < max_bytes) {
        auto before = socket_counter.in_bytes;
        auto want = static_cast<std::uint32_t>(std::min(sizeof buf, max_bytes - out.size()));
        int n = ssh_channel_read_nonblocking(ch, buf, want, 0);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 || ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch)) break;
        if (socket_counter.in_bytes != before) {
            packets_read();  // the read may have brought packets of other channels
            continue;
        }
        if (co_await wait_progress(deadline) != Wait::Ready) break;
    }
    co_return out;
}

// ---- the handle ----

Session::Session(SessionOptions options) : core_(std::make_shared<Core>(options)) {}

Session::~Session() {
    if (!core_) return;
    // The last reference is gone: close on the owner, which also frees the session there.
    auto strand = core_->strand;
    asio::post(strand, [c = std::move(core_)] { c->close_session(true); });
}

std::expected<HostKey, ConnectFailure> Session::connect(const std::string& host, std::uint16_t port,
                                                        const std::string& user, const std::string& host_keys,
                                                        Clock::time_point deadline) {
    return ask<std::expected<HostKey, ConnectFailure>>(core_, [host, port, user, host_keys, deadline](Core& c) {
        return c.connect(host, port, user, host_keys, deadline);
    });
}

AuthOutcome Session::authenticate_key(const PrivateKey& key, Clock::time_point deadline) {
    ssh_key k = key.get();
    return ask<AuthOutcome>(core_, [k, deadline](Core& c) {
        ssh_session s = c.s;
        return c.authenticate([s, k] { return ssh_userauth_publickey(s, nullptr, k); }, deadline);
    });
}

AuthOutcome Session::authenticate_password(const Secret& password, Clock::time_point deadline) {
    const char* pw = password.c_str();  // the caller waits, so the secret outlives the attempt
    return ask<AuthOutcome>(core_, [pw, deadline](Core& c) {
        ssh_session s = c.s;
        return c.authenticate([s, pw] { return ssh_userauth_password(s, nullptr, pw); }, deadline);
    });
}

std::optional<std::string> Session::run_command(const std::string& command, std::size_t max_bytes,
                                                Clock::time_point deadline) {
    return ask<std::optional<std::string>>(
        core_, [command, max_bytes, deadline](Core& c) { return c.run_command(command, max_bytes, deadline); });
}

void Session::watch() {
    asio::post(core_->strand, [c = core_] {
        if (c->closed || c->watching || !c->event) return;
        c->watching = true;
        asio::co_spawn(c->strand, [c] { return c->keepalive(); }, spawn_guard("SSH keep-alive"));
    });
}

bool Session::connected() const { return core_->live.load(); }

void Session::on_close(std::function<void()> f) {
    asio::post(core_->strand, [c = core_, f = std::move(f)]() mutable {
        if (c->closed) f();
        else c->close_listeners.push_back(std::move(f));
    });
}

void Session::after_close(std::function<void()> f) {
    // Posted from a close listener, it runs once the close that called the listener is done.
    on_close([strand = core_->strand, f = std::move(f)]() mutable { asio::post(strand, std::move(f)); });
}

void Session::disconnect() {
    ask<bool>(core_, [](Core& c) -> awaitable<bool> {
        c.close_session(true);
        co_return true;
    });
}

}  // namespace moriv::ssh
