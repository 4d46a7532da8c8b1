#include "ssh/terminal.hpp"

#include <libssh/callbacks.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>

#include "lib/pty_events.hpp"
#include "platform/utf8.hpp"
#include "ssh/channel.hpp"
#include "ssh/log.hpp"
#include "ssh/spawn.hpp"

namespace moriv {

struct SshTerminalState::Terminal {
    std::shared_ptr<ssh::Session::Core> core;
    std::mutex m;
    std::condition_variable room;
    std::deque<std::string> writes;
    std::uint64_t writes_queued = 0;  // every input entry ever queued
    // A resize goes after the input queued before it and before the input queued after it.
    struct Resize {
        std::uint32_t cols, rows;
        std::uint64_t after_writes;
    };
    std::deque<Resize> resizes;
    bool ended = false;      // the task has left its loop
    bool cancelled = false;  // closed by the page
    // Output sent to the page and not yet acknowledged, in UTF-16 units as the page counts it.
    // Above the high mark the channel is not read (so SSH's own window makes the server wait)
    // until acknowledgements bring it down to the low mark, as for a local terminal.
    std::size_t unacked = 0;
    bool holding = false;
    // On the owner only: the running task's wake, for input, resizes and the close.
    std::function<void()> poke;
};

namespace ssh {
namespace {

using Terminal = SshTerminalState::Terminal;
constexpr auto kRequestLimit = std::chrono::seconds(15);
constexpr std::size_t kTurnBytes = kTerminalTurnBytes;

int as_int(std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX)); }

// Wakes the terminal's task on the owner: it has input, a resize or its close to see.
void poke(const std::shared_ptr<Terminal>& t) {
    asio::post(t->core->strand, [t] {
        if (t->poke) t->poke();
    });
}

// What the channel's callbacks share with a terminal's task. Output is taken from the channel as
// its packets are read and sent to the page once per burst of packets (a read hook), so a busy
// terminal costs no turn of its task per packet; past a turn's worth it stays in the channel (its
// window closes) and the task reads it.
struct Output {
    AppHandle app;
    std::string id;
    Terminal& term;
    platform::Utf8StreamDecoder decoder;
    std::string buf;          // output taken, not yet sent to the page
    bool reading = false;     // the task reads into `buf`: the callbacks leave it alone
    bool backlog = false;     // output waits in the channel's buffer
    bool signalled = false;   // a callback or a poke saw something for the task since its last turn
    asio::steady_timer wake;  // cancelled with `signalled` set, for a task that sleeps
    ssh_channel_callbacks_struct callbacks{};
    Output(asio::strand<asio::io_context::executor_type>& ex, AppHandle a, std::string i, Terminal& t)
        : app(std::move(a)), id(std::move(i)), term(t), wake(ex, Clock::time_point::max()) {
        buf.reserve(kTurnBytes);
    }
    void nudge() {
        signalled = true;
        wake.cancel();
    }
    // One "pty-output" per burst: an event per few KiB cost the page and the owner a wake each.
    // Whole UTF-8 goes out as it was read; a character cut at the end waits for the next burst.
    void send() {
        if (reading || buf.empty()) return;
        std::string text;
        if (decoder.pending() == 0 && platform::is_valid_utf8(buf)) {
            text = std::move(buf);
            buf = std::string();
            buf.reserve(kTurnBytes);
        } else {
            text = decoder.decode(buf);
            buf.clear();
        }
        if (text.empty()) return;
        const std::size_t units = platform::utf16_length(text);
        app.emit_quietly(events::PtyOutput{std::move(text), id});
        std::lock_guard l(term.m);
        term.unacked += units;
        if (term.unacked > kTerminalWindowHigh) term.holding = true;
    }
    // Whether the page is too far behind for more output to be read now.
    bool held() {
        std::lock_guard l(term.m);
        return term.holding;
    }
};

int on_output(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* user) {
    auto& o = *static_cast<Output*>(user);
    if (is_stderr || len == 0) return 0;
    if (o.reading || o.held()) {
        o.backlog = true;
        return 0;
    }
    std::size_t take = std::min<std::size_t>(len, kTurnBytes - std::min(kTurnBytes, o.buf.size()));
    o.buf.append(static_cast<const char*>(data), take);
    if (take < len) {
        o.backlog = true;
        o.nudge();
    }
    return static_cast<int>(take);
}

// The terminal's input and resizes wake its task while the output is watched.
struct Poke {
    Terminal& t;
    Poke(Terminal& term, Output& o) : t(term) {
        t.poke = [&o] { o.nudge(); };
    }
    ~Poke() { t.poke = nullptr; }
};

// A request that the server answered with a refusal reads "refused", anything else the client's
// own text.
std::string request_error(Session::Core& c, const Step& s) {
    if (s.done() && c.s && ssh_get_error_code(c.s) == SSH_REQUEST_DENIED) return "refused";
    return step_error(c, s);
}

asio::awaitable<void> terminal_task(std::shared_ptr<Session::Core> core, Channel ch, std::shared_ptr<Terminal> t,
                                    AppHandle app, std::string id) {
    Session::Core& c = *core;
    Output out(c.strand, app, id, *t);
    std::string pending;  // the input entry being written
    std::size_t written = 0;
    std::uint64_t writes_done = 0;  // input entries written whole
    {
        ChannelWatch watch(c, ch.get(), waking_callbacks(out, on_output), out.wake, [&out] { out.send(); });
        Poke poke(*t, out);
        // Output that came before the callbacks were set.
        out.backlog = ssh_channel_poll(ch.get(), 0) > 0;
        for (;;) {
            if (c.closed) break;
            {
                std::lock_guard l(t->m);
                if (t->cancelled) break;
            }
            out.signalled = false;
            bool busy = false;
            auto before = c.socket_counter.in_bytes;
            out.send();
            if (out.backlog && !out.held()) {
                // A turn's worth left in the channel: read here, with the callbacks kept off `buf`.
                out.backlog = false;
                // Read into the buffer's own room, without filling it with zeros first.
                int n = 0;
                out.reading = true;
                out.buf.resize_and_overwrite(kTurnBytes, [&](char* p, std::size_t room) {
                    n = read_available(c, ch.get(), p, room);
                    return static_cast<std::size_t>(std::max(n, 0));
                });
                out.reading = false;
                if (n == static_cast<int>(kTurnBytes)) out.backlog = true;
                if (n > 0) busy = true;
                out.send();
                if (n < 0) break;
            }
            if (!out.backlog && (ssh_channel_is_eof(ch.get()) || ssh_channel_is_closed(ch.get()))) break;
            // Held output waits in the channel; an acknowledgement pokes the task.
            // Resizes whose earlier input is all written go first, so input typed after a resize
            // meets the new size.
            std::deque<std::pair<std::uint32_t, std::uint32_t>> sizes;
            {
                std::lock_guard l(t->m);
                while (!t->resizes.empty() && t->resizes.front().after_writes <= writes_done) {
                    sizes.emplace_back(t->resizes.front().cols, t->resizes.front().rows);
                    t->resizes.pop_front();
                }
                if (!sizes.empty()) t->room.notify_all();
            }
            for (auto [cols, rows] : sizes) ssh_channel_change_pty_size(ch.get(), as_int(cols), as_int(rows));
            if (!sizes.empty()) busy = true;
            // Input is written while output keeps being read: a remote side that echoes must never
            // wait on a reader that waits on it.
            if (pending.empty()) {
                std::lock_guard l(t->m);
                if (!t->writes.empty()) {
                    pending = std::move(t->writes.front());
                    t->writes.pop_front();
                    written = 0;
                    if (pending.empty()) ++writes_done;
                    t->room.notify_all();
                }
            }
            if (!pending.empty()) {
                int w = ssh_channel_write(
                    ch.get(), pending.data() + written,
                    static_cast<std::uint32_t>(std::min<std::size_t>(pending.size() - written, 65536)));
                if (w < 0) break;
                if (w > 0) busy = true;
                written += static_cast<std::size_t>(w);
                if (written == pending.size()) {
                    pending.clear();
                    ++writes_done;
                }
            }
            share_progress(c, before);
            c.kick();
            if (busy || out.signalled) {
                // Other channels of the session get their turn between reads.
                co_await asio::post(c.strand, asio::use_awaitable);
                continue;
            }
            out.wake.expires_at(Clock::time_point::max());
            boost::system::error_code ec;
            co_await out.wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        if (!c.closed) out.send();
    }
    {
        std::lock_guard l(t->m);
        t->ended = true;
        t->writes.clear();
        t->resizes.clear();
    }
    t->room.notify_all();
    auto rest = out.decoder.finish();
    if (!rest.empty()) app.emit_quietly(events::PtyOutput{std::move(rest), id});
    log(spdlog::level::info, kTerminalTarget, "SSH terminal exited: {}", id);
    app.emit_quietly(events::PtyExit{id});
}

}  // namespace
}  // namespace ssh

Result<std::string> ssh_spawn_terminal(AppHandle app, Arg<"connectionId", std::string> connection_id_arg,
                                       Arg<"cols", std::optional<std::uint32_t>> cols,
                                       Arg<"rows", std::optional<std::uint32_t>> rows, SshManager& ssh,
                                       SshTerminalState& terms) {
    using namespace ssh;
    const std::string& connection_id = *connection_id_arg;
    auto handle = get_connection_handle(ssh, connection_id);
    if (!handle) return std::unexpected(handle.error());
    auto core = (*handle)->core().shared_from_this();
    const int width = as_int(cols->value_or(80));
    const int height = as_int(rows->value_or(24));
    return ask<Result<std::string>>(core, [&, core](Session::Core& c) -> asio::awaitable<Result<std::string>> {
        auto deadline = Clock::now() + kRequestLimit;
        std::string error;
        Channel ch = co_await open_session_channel(core, deadline, error);
        if (!ch) co_return std::unexpected(AppError::ssh("Open session channel: " + error));
        auto pty = co_await until_done(
            c, std::bind_front(ssh_channel_request_pty_size, ch.get(), "xterm-256color", width, height), deadline);
        if (!pty.done() || pty.rc != SSH_OK)
            co_return std::unexpected(AppError::ssh("Request PTY: " + request_error(c, pty)));
        // Offered, not required: OpenSSH refuses variables its AcceptEnv does not name, and the
        // terminal then goes on without it.
        auto colour = co_await until_done(
            c, std::bind_front(ssh_channel_request_env, ch.get(), "COLORTERM", "truecolor"), deadline);
        if (!colour.done() || colour.rc != SSH_OK)
            log(spdlog::level::debug, kTerminalTarget, "COLORTERM not taken by the server: {}",
                request_error(c, colour));
        auto shell = co_await until_done(c, std::bind_front(ssh_channel_request_shell, ch.get()), deadline);
        if (!shell.done() || shell.rc != SSH_OK)
            co_return std::unexpected(AppError::ssh("Request shell: " + request_error(c, shell)));

        auto t = std::make_shared<Terminal>();
        t->core = core;
        std::string id;
        {
            auto inner = terms.inner().lock();
            if (!inner) co_return std::unexpected(AppError::lock_poisoned());
            id = "ssh-term-" + std::to_string((*inner)->next_id++);
            (*inner)->terminals[id] = t;
        }
        asio::co_spawn(c.strand, terminal_task(core, std::move(ch), t, app, id), spawn_guard("SSH terminal"));
        log(spdlog::level::info, kTerminalTarget, "SSH terminal spawned: {} on connection {}", id, connection_id);
        co_return id;
    });
}

namespace {

// The terminal under the id, taken out of the state's lock; nothing when it is gone or the lock
// is poisoned.
std::shared_ptr<SshTerminalState::Terminal> find_terminal(SshTerminalState& terms, const std::string& id) {
    auto inner = terms.inner().lock();
    if (!inner) return nullptr;
    auto it = (*inner)->terminals.find(id);
    return it == (*inner)->terminals.end() ? nullptr : it->second;
}

}  // namespace

Result<void> ssh_write(Arg<"id", std::string> id, Arg<"data", std::string> data, SshTerminalState& terms) {
    std::shared_ptr<SshTerminalState::Terminal> t;
    {
        auto inner = terms.inner().lock();
        if (!inner) return std::unexpected(AppError::lock_poisoned());
        auto it = (*inner)->terminals.find(*id);
        if (it == (*inner)->terminals.end()) return {};
        t = it->second;
    }
    {
        // Waits for room outside the state's lock, so other terminals go on meanwhile.
        std::unique_lock l(t->m);
        t->room.wait(l, [&] { return t->ended || t->cancelled || t->writes.size() < ssh::kTerminalWrites; });
        if (t->ended || t->cancelled) return std::unexpected(AppError::ssh("Terminal write channel closed"));
        t->writes.push_back(*std::move(data));
        ++t->writes_queued;
    }
    ssh::poke(t);
    return {};
}

void ssh_resize(Arg<"id", std::string> id, Arg<"cols", std::uint32_t> cols, Arg<"rows", std::uint32_t> rows,
                SshTerminalState& terms) {
    auto t = find_terminal(terms, *id);
    if (!t) return;
    {
        std::unique_lock l(t->m);
        t->room.wait(l, [&] { return t->ended || t->cancelled || t->resizes.size() < ssh::kTerminalResizes; });
        if (t->ended || t->cancelled) return;
        t->resizes.push_back({*cols, *rows, t->writes_queued});
    }
    ssh::poke(t);
}

void ssh_close_terminal(Arg<"id", std::string> id, SshTerminalState& terms) {
    std::shared_ptr<SshTerminalState::Terminal> t;
    {
        auto inner = terms.inner().lock();
        if (inner) {
            auto node = (*inner)->terminals.extract(*id);
            if (!node.empty()) t = std::move(node.mapped());
        }
        ssh::log(spdlog::level::info, ssh::kTerminalTarget, "SSH terminal closed: {}", *id);
    }
    if (!t) return;
    {
        std::lock_guard l(t->m);
        t->cancelled = true;
    }
    t->room.notify_all();
    ssh::poke(t);
}

void ssh_ack_output(Arg<"id", std::string> id, Arg<"length", std::uint64_t> length, SshTerminalState& terms) {
    auto t = find_terminal(terms, *id);
    if (!t) return;
    bool resume = false;
    {
        std::lock_guard l(t->m);
        t->unacked -= std::min<std::size_t>(t->unacked, static_cast<std::size_t>(*length));
        if (t->holding && t->unacked <= ssh::kTerminalWindowLow) {
            t->holding = false;
            resume = true;
        }
    }
    if (resume) ssh::poke(t);
}

std::optional<std::size_t> ssh_unacked_output(SshTerminalState& terms, const std::string& id) {
    auto t = find_terminal(terms, id);
    if (!t) return std::nullopt;
    std::lock_guard l(t->m);
    return t->unacked;
}

}  // namespace moriv
