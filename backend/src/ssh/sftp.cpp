#include "ssh/sftp.hpp"

#include <boost/asio/post.hpp>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/number_text.hpp"
#include "platform/utf8.hpp"
#include "ssh/channel.hpp"
#include "ssh/encoding.hpp"
#include "ssh/log.hpp"

namespace moriv {

namespace ssh {
namespace {

enum : std::uint8_t {
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_OPEN = 3,
    FXP_CLOSE = 4,
    FXP_READ = 5,
    FXP_WRITE = 6,
    FXP_FSTAT = 8,
    FXP_FSETSTAT = 10,
    FXP_OPENDIR = 11,
    FXP_READDIR = 12,
    FXP_REMOVE = 13,
    FXP_STAT = 17,
    FXP_RENAME = 18,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
    FXP_DATA = 103,
    FXP_NAME = 104,
    FXP_ATTRS = 105,
    FXP_EXTENDED = 200,
};
enum : std::uint32_t {
    OPEN_READ = 0x01,
    OPEN_WRITE = 0x02,
    OPEN_CREAT = 0x08,
    OPEN_TRUNC = 0x10,
    OPEN_EXCL = 0x20,
    ATTR_SIZE = 0x01,
    ATTR_UIDGID = 0x02,
    ATTR_PERMISSIONS = 0x04,
    ATTR_ACMODTIME = 0x08,
    ATTR_EXTENDED = 0x80000000u,
};
enum : std::uint32_t { FX_OK = 0, FX_EOF = 1, FX_NO_SUCH_FILE = 2 };
constexpr std::uint32_t kMaxPacket = 512 * 1024;
constexpr std::uint32_t kChunk = 32 * 1024;

void put_u32(std::string& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
}
void put_u64(std::string& b, std::uint64_t v) {
    put_u32(b, static_cast<std::uint32_t>(v >> 32));
    put_u32(b, static_cast<std::uint32_t>(v));
}
void put_str(std::string& b, std::string_view s) {
    put_u32(b, static_cast<std::uint32_t>(s.size()));
    b.append(s);
}

// Reads a packet body; any read past its end marks it bad.
struct Reader {
    std::string_view d;
    bool bad = false;
    std::uint32_t u32() {
        if (d.size() < 4) return bad = true, 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(d[i]);
        d.remove_prefix(4);
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t hi = u32();
        return (hi << 32) | u32();
    }
    std::uint8_t byte() {
        if (d.empty()) return bad = true, 0;
        auto v = static_cast<std::uint8_t>(d[0]);
        d.remove_prefix(1);
        return v;
    }
    std::string str() {
        auto n = u32();
        if (bad || d.size() < n) return bad = true, std::string();
        std::string s(d.substr(0, n));
        d.remove_prefix(n);
        return s;
    }
    SftpAttrs attrs() {
        SftpAttrs a;
        auto flags = u32();
        if (flags & ATTR_SIZE) a.size = u64();
        if (flags & ATTR_UIDGID) u64();
        if (flags & ATTR_PERMISSIONS) a.permissions = u32();
        if (flags & ATTR_ACMODTIME) {
            u32();  // the access time
            a.modified = u32();
        }
        if (flags & ATTR_EXTENDED) {
            auto n = u32();
            for (std::uint32_t i = 0; i < n && !bad; ++i) {
                str();
                str();
            }
        }
        return a;
    }
};

// The server's own text goes to the page inside an error: made fit to show first.
std::string status_text(std::uint32_t code, const std::string& message) {
    if (!message.empty()) return platform::printable_text(message);
    static const char* names[] = {"OK",          "end of file",   "no such file",    "permission denied",    "failure",
                                  "bad message", "no connection", "connection lost", "operation unsupported"};
    return code < std::size(names) ? names[code] : "SFTP status " + std::to_string(code);
}

}  // namespace
}  // namespace ssh

namespace asio = boost::asio;
using ssh::put_str;
using ssh::put_u32;
using ssh::put_u64;
using Core = ssh::Session::Core;

namespace ssh {

struct SftpPacket {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    std::string body;  // after the type and id
};

// The connection's SFTP channel, shared by every file call on it. Requests of all calls go out
// through one queue, so that a request is never cut by another's; each answer is handed, by its
// id, to the box of the call that asked.
struct SftpChannel {
    using Box = std::deque<SftpPacket>;
    Channel ch;
    bool opening = true;                 // the version exchange is under way
    std::optional<AppError> open_error;  // why it could not be opened
    std::optional<std::string> dead;     // why it carries no more requests
    bool retired = false;                // new calls take a fresh channel; the calls on it finish
    bool posix_rename = false;
    std::uint32_t next_id = 1;
    std::string out;  // requests not yet taken by the channel, from `out_off`
    std::size_t out_off = 0;
    std::string in;  // bytes read from the channel up to `in_end`; those before `in_off` are taken
    std::size_t in_off = 0;
    std::size_t in_end = 0;
    std::unordered_map<std::uint32_t, Box*> routes;  // a request's id: the box its answer goes to
    std::optional<SftpPacket> version;
};

namespace {

constexpr std::size_t kChunkRead = 256 * 1024;

// The channel fails for every call on it; the next call opens a fresh one.
void fail_channel(Core& c, SftpChannel& s, std::string why) {
    if (s.dead) return;
    s.dead = std::move(why);
    if (c.sftp.get() == &s) c.sftp.reset();
    c.progress.cancel();  // its other calls wait: they see the failure
}

// Gives the channel what is queued, as far as its window lets; the rest goes on a later turn.
void flush(Core& c, SftpChannel& s) {
    while (!s.dead && s.out_off < s.out.size()) {
        if (c.closed || !s.ch.usable()) {
            fail_channel(c, s, "the SFTP channel is closed");
            break;
        }
        auto before = c.socket_counter.in_bytes;
        const std::size_t left = s.out.size() - s.out_off;
        int w = ssh_channel_write(s.ch.get(), s.out.data() + s.out_off,
                                  static_cast<std::uint32_t>(std::min<std::size_t>(left, 1u << 30)));
        share_progress(c, before);
        c.kick();
        if (w < 0) {
            fail_channel(c, s, client_error(c));
            break;
        }
        if (w == 0) break;
        s.out_off += static_cast<std::size_t>(w);
    }
    if (s.out_off == s.out.size()) {
        s.out.clear();
        s.out_off = 0;
    }
}

// Takes what the channel holds and puts each whole packet into the box of the call that waits
// for it; an answer that no call waits for any more (its call gave up) is dropped. Whether a
// packet went to a box other than `mine`.
bool pull(Core& c, SftpChannel& s, const SftpChannel::Box* mine) {
    bool others = false;
    for (;;) {
        for (;;) {
            std::string_view avail(s.in.data() + s.in_off, s.in_end - s.in_off);
            if (avail.size() < 4) break;
            Reader r{avail};
            auto len = r.u32();
            if (len < 1 || len > kMaxPacket) {
                fail_channel(c, s, "bad packet from the server");
                return others;
            }
            if (avail.size() < 4 + static_cast<std::size_t>(len)) break;
            Reader p{avail.substr(4, len)};
            SftpPacket out;
            out.type = p.byte();
            if (out.type != FXP_VERSION) out.id = p.u32();
            if (p.bad) {
                fail_channel(c, s, "bad packet from the server");
                return others;
            }
            out.body = std::string(p.d);
            s.in_off += 4 + static_cast<std::size_t>(len);
            if (out.type == FXP_VERSION) {
                s.version = std::move(out);
                continue;
            }
            auto it = s.routes.find(out.id);
            if (it == s.routes.end()) continue;
            others = others || it->second != mine;
            it->second->push_back(std::move(out));
            s.routes.erase(it);
        }
        // Taken packets are dropped in one move once the rest is short, not one move each; the
        // buffer keeps its size, so a read does not clear room first.
        if (s.in_off > 0 && (s.in_off == s.in_end || s.in_off >= kChunkRead)) {
            std::memmove(s.in.data(), s.in.data() + s.in_off, s.in_end - s.in_off);
            s.in_end -= s.in_off;
            s.in_off = 0;
        }
        if (s.dead || c.closed) return others;
        auto before = c.socket_counter.in_bytes;
        if (s.in.size() < s.in_end + kChunkRead) s.in.resize(s.in_end + kChunkRead);
        int n = read_available(c, s.ch.get(), s.in.data() + s.in_end, kChunkRead);
        if (n > 0) s.in_end += static_cast<std::size_t>(n);
        share_progress(c, before);
        c.kick();
        if (n > 0) continue;
        if (n == SSH_EOF || ssh_channel_is_closed(s.ch.get()) || ssh_channel_is_eof(s.ch.get())) {
            fail_channel(c, s, "the server closed the SFTP channel");
            return others;
        }
        if (n < 0) {
            fail_channel(c, s, client_error(c));
            return others;
        }
        if (c.socket_counter.in_bytes != before) continue;
        return others;
    }
}

}  // namespace
}  // namespace ssh

// What a session object holds: the connection's owner and the bound of each request.
struct SftpSession::Inner {
    std::shared_ptr<Core> core;
    std::chrono::milliseconds limit;
};

namespace {

using ssh::SftpChannel;
using Packet = ssh::SftpPacket;

// One file call on the connection's channel: its requests and their answers.
struct Call {
    std::shared_ptr<Core> core;
    std::shared_ptr<SftpChannel> chan;
    std::chrono::milliseconds limit;
    SftpChannel::Box box;
    std::unordered_set<std::uint32_t> waiting;  // its requests not answered yet
    std::size_t answers = 0;
    bool broken = false;  // a request of it timed out or the channel failed: it sends no more

    Call(std::shared_ptr<Core> c, std::shared_ptr<SftpChannel> s, std::chrono::milliseconds l)
        : core(std::move(c)), chan(std::move(s)), limit(l) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() {
        for (auto id : waiting) chan->routes.erase(id);
    }

    template <class T>
    using Answer = std::expected<T, std::string>;

    // Queues one request (`head` and then `data` after its type and id); it goes out when the
    // call next waits, or with send(). Its id. Without `answered` its answer is not waited for.
    Answer<std::uint32_t> issue(std::uint8_t type, std::string_view head, std::string_view data = {},
                                bool answered = true) {
        if (broken) return std::unexpected(std::string("the SFTP session failed earlier"));
        SftpChannel& s = *chan;
        if (s.dead) {
            broken = true;
            return std::unexpected(*s.dead);
        }
        const std::uint32_t id = s.next_id++;
        put_u32(s.out, static_cast<std::uint32_t>(head.size() + data.size() + 5));
        s.out.push_back(static_cast<char>(type));
        put_u32(s.out, id);
        s.out.append(head);
        s.out.append(data);
        if (answered) {
            s.routes.emplace(id, &box);
            waiting.insert(id);
        }
        return id;
    }

    void send() { ssh::flush(*core, *chan); }

    // Sends what is queued and takes answers until `ready` holds. A time-out retires the
    // channel: what is still asked on it may never be answered.
    template <class F>
    asio::awaitable<Answer<void>> wait_until(F ready, ssh::Clock::time_point deadline) {
        Core& c = *core;
        SftpChannel& s = *chan;
        for (;;) {
            if (ready()) co_return Answer<void>{};
            if (c.closed) {
                broken = true;
                co_return std::unexpected(std::string("the connection is closed"));
            }
            if (s.dead) {
                broken = true;
                co_return std::unexpected(*s.dead);
            }
            ssh::flush(c, s);
            if (ssh::pull(c, s, &box)) c.progress.cancel();
            if (ready() || s.dead) continue;
            auto wait = co_await c.wait_progress(deadline);
            if (wait == ssh::Wait::Expired) {
                broken = true;
                s.retired = true;
                if (c.sftp == chan) c.sftp.reset();
                co_return std::unexpected(std::string("timed out"));
            }
            if (wait == ssh::Wait::Closed) {
                broken = true;
                co_return std::unexpected(std::string("the connection is closed"));
            }
        }
    }

    // The next answer to one of this call's requests.
    asio::awaitable<Answer<Packet>> next_answer(ssh::Clock::time_point deadline) {
        auto got = co_await wait_until([this] { return !box.empty(); }, deadline);
        if (!got) co_return std::unexpected(got.error());
        Packet p = std::move(box.front());
        box.pop_front();
        waiting.erase(p.id);
        ++answers;
        co_return p;
    }

    // One request and its answer, within the request limit and `bound`.
    asio::awaitable<Answer<Packet>> request(std::uint8_t type, const std::string& payload,
                                            ssh::Clock::time_point bound = ssh::Clock::time_point::max()) {
        auto deadline = std::min(ssh::Clock::now() + limit, bound);
        auto id = issue(type, payload);
        if (!id) co_return std::unexpected(id.error());
        auto got = co_await next_answer(deadline);
        if (!got) co_return std::unexpected(got.error());
        if (got->id != *id) {
            broken = true;
            co_return std::unexpected(std::string("an answer to another request"));
        }
        co_return got;
    }

    // A STATUS answer: none for OK, else its text.
    static std::optional<std::string> status_error(const Packet& p, std::uint32_t* code = nullptr) {
        if (p.type != ssh::FXP_STATUS) return std::string("unexpected answer");
        ssh::Reader r{p.body};
        auto c = r.u32();
        auto msg = r.str();
        if (code) *code = c;
        if (c == ssh::FX_OK) return std::nullopt;
        return ssh::status_text(c, r.bad ? std::string() : msg);
    }
    static std::string error_of(const Packet& p) {
        auto e = status_error(p);
        return e ? *e : "unexpected answer";
    }

    asio::awaitable<Answer<std::string>> open_handle(std::uint8_t type, const std::string& payload) {
        auto a = co_await request(type, payload);
        if (!a) co_return std::unexpected(a.error());
        if (a->type != ssh::FXP_HANDLE) co_return std::unexpected(error_of(*a));
        ssh::Reader r{a->body};
        auto h = r.str();
        if (r.bad) co_return std::unexpected(std::string("bad packet from the server"));
        co_return h;
    }

    asio::awaitable<Answer<void>> close_handle(const std::string& handle) {
        std::string p;
        put_str(p, handle);
        auto a = co_await request(ssh::FXP_CLOSE, p);
        if (!a) co_return std::unexpected(a.error());
        if (auto e = status_error(*a)) co_return std::unexpected(*e);
        co_return Answer<void>{};
    }

    asio::awaitable<Answer<void>> simple(std::uint8_t type, const std::string& payload) {
        auto a = co_await request(type, payload);
        if (!a) co_return std::unexpected(a.error());
        if (auto e = status_error(*a)) co_return std::unexpected(*e);
        co_return Answer<void>{};
    }

    // Reads [0, want) of an open file with up to kInFlight READ requests out at once and puts the
    // answers together in order; a shorter answer has its rest asked again. The size the server
    // tells for the open file (asked beside the first read) is where the reads stop, and one byte
    // more shows that the file ends there; a file that grew meanwhile is read on. A file that ends
    // before that size, or whose answers do not fit together, changed while it was read: that is an
    // error, never a shorter text.
    asio::awaitable<Answer<std::string>> read_all(const std::string& handle, std::uint64_t want,
                                                  ssh::Clock::time_point bound) {
        struct Range {
            std::uint64_t off;
            std::uint32_t len;
        };
        std::unordered_map<std::uint32_t, Range> asked;
        std::deque<Range> rests;
        std::map<std::uint64_t, std::string> got;
        std::uint64_t next = 0;
        std::uint64_t end = want;  // where the server said the file ends, else `want`
        std::optional<std::uint64_t> size;
        std::uint64_t horizon = std::min<std::uint64_t>(want, ssh::kChunk);  // until the size is known
        std::string h;
        put_str(h, handle);
        auto size_id = issue(ssh::FXP_FSTAT, h);
        if (!size_id) co_return std::unexpected(size_id.error());
        bool size_asked = true;
        std::optional<std::string> failed;
        for (;;) {
            auto deadline = std::min(ssh::Clock::now() + limit, bound);
            while (!failed && asked.size() < kInFlight) {
                Range r{};
                if (!rests.empty()) {
                    r = rests.front();
                    rests.pop_front();
                    if (r.off >= end) continue;
                } else if (next < std::min(horizon, end)) {
                    auto stop = std::min(horizon, end);
                    r = {next, static_cast<std::uint32_t>(std::min<std::uint64_t>(ssh::kChunk, stop - next))};
                } else if (!size_asked && next == horizon && horizon < std::min(want, end)) {
                    r = {next, 1};
                } else {
                    break;
                }
                next = std::max(next, r.off + r.len);
                char q[12];
                for (int i = 0; i < 8; ++i) q[i] = static_cast<char>(r.off >> (56 - 8 * i));
                for (int i = 0; i < 4; ++i) q[8 + i] = static_cast<char>(r.len >> (24 - 8 * i));
                auto id = issue(ssh::FXP_READ, h, std::string_view(q, sizeof q));
                if (!id) co_return std::unexpected(id.error());
                asked.emplace(*id, r);
            }
            if (asked.empty() && !size_asked) break;
            auto a = co_await next_answer(deadline);
            if (!a) co_return std::unexpected(a.error());
            if (size_asked && a->id == *size_id) {
                size_asked = false;
                ssh::Reader rd{a->body};
                auto attrs = a->type == ssh::FXP_ATTRS ? rd.attrs() : SftpAttrs{};
                if (!rd.bad && attrs.size) size = *attrs.size;
                horizon = size ? std::min(want, *size) : want;
                continue;
            }
            auto it = asked.find(a->id);
            if (it == asked.end()) {
                broken = true;
                co_return std::unexpected(std::string("an answer to another request"));
            }
            const Range r = it->second;
            asked.erase(it);
            if (failed) continue;  // the answers still out are only taken off the channel
            if (a->type == ssh::FXP_STATUS) {
                std::uint32_t code = 0;
                auto e = status_error(*a, &code);
                if (code == ssh::FX_EOF) end = std::min(end, r.off);
                else failed = e.value_or("unexpected answer");
                continue;
            }
            if (a->type != ssh::FXP_DATA) {
                failed = "unexpected answer";
                continue;
            }
            ssh::Reader rd{a->body};
            auto n = rd.u32();
            if (rd.bad || rd.d.size() < n || n > r.len) {
                failed = "bad packet from the server";
                continue;
            }
            if (n == 0) {
                end = std::min(end, r.off);
                continue;
            }
            if (size && r.off + n > *size) horizon = want;
            if (n < r.len) rests.push_back({r.off + n, static_cast<std::uint32_t>(r.len - n)});
            // The packet's own buffer keeps the bytes: its head is cut off, not copied out.
            a->body.erase(0, a->body.size() - rd.d.size());
            a->body.resize(n);
            got.emplace(r.off, std::move(a->body));
        }
        if (failed) co_return std::unexpected(*failed);
        const std::string changed = "the file changed while it was read";
        if (size && end < std::min(want, *size)) co_return std::unexpected(changed);
        std::string out;
        out.reserve(static_cast<std::size_t>(end));
        for (auto& [off, data] : got) {
            if (off != out.size() || off + data.size() > end) co_return std::unexpected(changed);
            out += data;
        }
        if (out.size() != end) co_return std::unexpected(changed);
        co_return out;
    }

    // Writes `content` from the start of an open file with up to kInFlight WRITE requests out at
    // once; every answer is checked, and the first failure is the answer.
    asio::awaitable<Answer<void>> write_all(const std::string& handle, const std::string& content) {
        std::size_t off = 0;
        std::size_t out = 0;
        std::optional<std::string> failed;
        std::string head;
        for (;;) {
            auto deadline = ssh::Clock::now() + limit;
            while (!failed && off < content.size() && out < kInFlight) {
                auto n = std::min<std::size_t>(ssh::kChunk, content.size() - off);
                head.clear();
                put_str(head, handle);
                put_u64(head, off);
                put_u32(head, static_cast<std::uint32_t>(n));
                auto id = issue(ssh::FXP_WRITE, head, std::string_view(content).substr(off, n));
                if (!id) co_return std::unexpected(id.error());
                ++out;
                off += n;
            }
            if (out == 0) break;
            auto a = co_await next_answer(deadline);
            if (!a) co_return std::unexpected(a.error());
            --out;
            if (auto e = status_error(*a); e && !failed) failed = *e;
        }
        if (failed) co_return std::unexpected(*failed);
        co_return Answer<void>{};
    }

    static constexpr std::size_t kInFlight = 64;
};

// Opens the channel, asks for the subsystem and exchanges versions.
asio::awaitable<Result<void>> init(Call& call) {
    auto& c = *call.core;
    SftpChannel& s = *call.chan;
    auto deadline = ssh::Clock::now() + call.limit;
    std::string err;
    s.ch = co_await ssh::open_session_channel(call.core, deadline, err);
    if (!s.ch) co_return std::unexpected(AppError::sftp("Open SFTP channel: " + err));
    auto sub =
        co_await ssh::until_done(c, std::bind_front(ssh_channel_request_subsystem, s.ch.get(), "sftp"), deadline);
    if (!sub.done() || sub.rc != SSH_OK) {
        bool refused = sub.done() && ssh_get_error_code(c.s) == SSH_REQUEST_DENIED;
        co_return std::unexpected(
            AppError::sftp("Request SFTP subsystem: " + (refused ? std::string("refused") : ssh::step_error(c, sub))));
    }
    put_u32(s.out, 5);
    s.out.push_back(static_cast<char>(ssh::FXP_INIT));
    put_u32(s.out, 3);
    auto got = co_await call.wait_until([&] { return s.version.has_value(); }, deadline);
    if (!got) co_return std::unexpected(AppError::sftp("Init SFTP session: " + got.error()));
    ssh::Reader r{s.version->body};
    r.u32();  // the version; 3 is all this client speaks, and servers answer at most what was offered
    while (!r.bad && !r.d.empty()) {
        auto name = r.str();
        auto data = r.str();
        if (!r.bad && name == "posix-rename@openssh.com") s.posix_rename = true;
    }
    s.version.reset();
    co_return Result<void>{};
}

// The connection's channel: the open one, else a new one. Calls that come while it opens wait
// for that instead of opening their own. `reused` tells that it was open before.
asio::awaitable<std::expected<std::shared_ptr<SftpChannel>, AppError>> acquire(const std::shared_ptr<Core>& core,
                                                                               std::chrono::milliseconds limit,
                                                                               bool& reused) {
    Core& c = *core;
    auto deadline = ssh::Clock::now() + limit;
    for (;;) {
        if (auto s = c.sftp) {
            if (s->opening) {
                while (s->opening) {
                    auto wait = co_await c.wait_progress(deadline);
                    if (wait == ssh::Wait::Expired)
                        co_return std::unexpected(AppError::sftp("Init SFTP session: timed out"));
                    if (wait == ssh::Wait::Closed)
                        co_return std::unexpected(AppError::sftp("Open SFTP channel: the connection is closed"));
                }
                if (s->open_error) co_return std::unexpected(*s->open_error);
                continue;
            }
            if (!s->dead && !s->retired && s->ch.usable()) {
                reused = true;
                co_return s;
            }
            if (c.sftp == s) c.sftp.reset();
        }
        auto s = std::make_shared<SftpChannel>();
        if (!c.closed) c.sftp = s;
        Result<void> ready;
        {
            Call call(core, s, limit);
            ready = co_await init(call);
        }
        s->opening = false;
        c.progress.cancel();  // calls that wait for it
        if (!ready) {
            s->open_error = ready.error();
            if (c.sftp == s) c.sftp.reset();
            co_return std::unexpected(ready.error());
        }
        co_return s;
    }
}

// Runs one file call on the owner. `body` does the call's work, `failed` makes its answer from
// the text of a channel that could not be opened.
template <class A, class Body, class Failed>
A run(const std::shared_ptr<SftpSession::Inner>& link, Body body, Failed failed) {
    return ssh::ask<A>(
        link->core, [link, body = std::move(body), failed = std::move(failed)](Core& c) mutable -> asio::awaitable<A> {
            for (int attempt = 0;; ++attempt) {
                bool reused = false;
                auto chan = co_await acquire(link->core, link->limit, reused);
                if (!chan) co_return failed(chan.error().detail());
                Call call(link->core, *chan, link->limit);
                A answer = co_await body(call);
                // The server closed the channel it had served before, and answered nothing of this
                // call on it: the call runs once more on a fresh channel.
                if (attempt == 0 && reused && call.answers == 0 && (*chan)->dead && !c.closed) continue;
                co_return answer;
            }
        });
}

std::string path_payload(const std::string& path) {
    std::string p;
    put_str(p, path);
    return p;
}

template <class T>
auto text_failure() {
    return [](std::string text) { return SftpSession::Answer<T>(std::unexpected(std::move(text))); };
}

}  // namespace

SftpSession::~SftpSession() = default;

namespace {

// A name a READDIR answer may give for an entry of the folder: one path component, printable.
enum class NameCheck { Entry, Self, Refused };
NameCheck check_entry_name(std::string_view name) {
    if (name == "." || name == "..") return NameCheck::Self;
    if (name.empty() || name.find('/') != std::string_view::npos) return NameCheck::Refused;
    for (char ch : name) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7f) return NameCheck::Refused;
    }
    // C1 controls are looked for where the name is valid UTF-8; other bytes are the folder's own.
    if (platform::is_valid_utf8(name) && platform::has_control_character(name)) return NameCheck::Refused;
    return NameCheck::Entry;
}

}  // namespace

SftpSession::Answer<std::vector<SftpName>> SftpSession::read_dir(const std::string& path) {
    using A = Answer<std::vector<SftpName>>;
    return run<A>(
        inner_,
        [path](Call& s) -> asio::awaitable<A> {
            const auto bound = ssh::Clock::now() + s.limit * ssh::kSftpCallRequests;
            auto h = co_await s.open_handle(ssh::FXP_OPENDIR, path_payload(path));
            if (!h) co_return std::unexpected(h.error());
            std::vector<SftpName> out;
            std::size_t entries = 0, bytes = 0, refused = 0;
            std::optional<std::string> failed;
            for (;;) {
                auto a = co_await s.request(ssh::FXP_READDIR, path_payload(*h), bound);
                if (!a) co_return std::unexpected(a.error());
                if (a->type == ssh::FXP_STATUS) {
                    std::uint32_t code = 0;
                    auto e = Call::status_error(*a, &code);
                    if (code == ssh::FX_EOF) break;
                    failed = e.value_or("unexpected answer");
                    break;
                }
                if (a->type != ssh::FXP_NAME) co_return std::unexpected(std::string("unexpected answer"));
                ssh::Reader r{a->body};
                auto n = r.u32();
                // An answer of no names counts as one, so that empty answers cannot go on for ever.
                entries += std::max<std::uint32_t>(n, 1);
                bytes += a->body.size();
                if (entries > ssh::kSftpListingEntries || bytes > ssh::kSftpListingBytes) {
                    failed = std::string(ssh::kSftpListingTooLarge);
                    break;
                }
                for (std::uint32_t i = 0; i < n && !r.bad; ++i) {
                    SftpName e;
                    e.name = r.str();
                    r.str();  // the long form, for people
                    e.attrs = r.attrs();
                    if (r.bad) break;
                    switch (check_entry_name(e.name)) {
                        case NameCheck::Entry: out.push_back(std::move(e)); break;
                        case NameCheck::Self: break;
                        case NameCheck::Refused: ++refused; break;
                    }
                }
                if (r.bad) co_return std::unexpected(std::string("bad packet from the server"));
            }
            if (refused > 0)
                ssh::log(spdlog::level::warn, ssh::kClientTarget,
                         "SFTP listing: {} names the server gave were not entry names and were left out", refused);
            auto closed = co_await s.close_handle(*h);
            if (failed) co_return std::unexpected(*failed);
            if (!closed) co_return std::unexpected(closed.error());
            co_return out;
        },
        text_failure<std::vector<SftpName>>());
}

SftpSession::Answer<SftpAttrs> SftpSession::stat(const std::string& path) {
    using A = Answer<SftpAttrs>;
    return run<A>(
        inner_,
        [path](Call& s) -> asio::awaitable<A> {
            auto a = co_await s.request(ssh::FXP_STAT, path_payload(path));
            if (!a) co_return std::unexpected(a.error());
            if (a->type != ssh::FXP_ATTRS) co_return std::unexpected(Call::error_of(*a));
            ssh::Reader r{a->body};
            auto attrs = r.attrs();
            if (r.bad) co_return std::unexpected(std::string("bad packet from the server"));
            co_return attrs;
        },
        text_failure<SftpAttrs>());
}

SftpSession::Answer<std::optional<SftpAttrs>> SftpSession::lookup(const std::string& path) {
    using A = Answer<std::optional<SftpAttrs>>;
    return run<A>(
        inner_,
        [path](Call& s) -> asio::awaitable<A> {
            auto a = co_await s.request(ssh::FXP_STAT, path_payload(path));
            if (!a) co_return std::unexpected(a.error());
            if (a->type != ssh::FXP_ATTRS) {
                std::uint32_t code = 0;
                auto e = Call::status_error(*a, &code);
                if (e && code == ssh::FX_NO_SUCH_FILE) co_return std::optional<SftpAttrs>();
                co_return std::unexpected(e ? *e : std::string("unexpected answer"));
            }
            ssh::Reader r{a->body};
            auto attrs = r.attrs();
            if (r.bad) co_return std::unexpected(std::string("bad packet from the server"));
            co_return std::optional<SftpAttrs>(attrs);
        },
        text_failure<std::optional<SftpAttrs>>());
}

SftpSession::Answer<std::string> SftpSession::read(const std::string& path, std::size_t limit) {
    using A = Answer<std::string>;
    return run<A>(
        inner_,
        [path, limit](Call& s) -> asio::awaitable<A> {
            const auto bound = ssh::Clock::now() + s.limit * ssh::kSftpCallRequests;
            std::string p;
            put_str(p, path);
            put_u32(p, ssh::OPEN_READ);
            put_u32(p, 0);
            auto h = co_await s.open_handle(ssh::FXP_OPEN, p);
            if (!h) co_return std::unexpected("open: " + h.error());
            auto out = co_await s.read_all(*h, static_cast<std::uint64_t>(limit) + 1, bound);
            // The answer to the close is not needed: the bytes are read.
            if (!s.broken) {
                std::string q;
                put_str(q, *h);
                s.issue(ssh::FXP_CLOSE, q, {}, false);
                s.send();
            }
            if (!out) co_return std::unexpected("read: " + out.error());
            co_return std::move(*out);
        },
        [](std::string text) { return A(std::unexpected("open: " + text)); });
}

std::expected<void, SftpSession::WriteFailure> SftpSession::replace(const std::string& path, const std::string& content,
                                                                    std::optional<std::uint32_t> mode) {
    using A = std::expected<void, WriteFailure>;
    auto fail = [](std::string step, std::string text) {
        return std::unexpected(WriteFailure{std::move(step), std::move(text)});
    };
    return run<A>(
        inner_,
        [path, &content, mode, fail](Call& s) -> asio::awaitable<A> {
            auto slash = path.rfind('/');
            std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
            std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            auto rnd = ssh::random_bytes(6);
            const std::string suffix = platform::hex_encode(rnd.value_or(ssh::ByteVec{1, 2, 3, 4, 5, 6}));
            const std::string temp = dir + "." + name + "." + suffix + ".moriv-tmp";

            std::string p;
            put_str(p, temp);
            put_u32(p, ssh::OPEN_WRITE | ssh::OPEN_CREAT | ssh::OPEN_EXCL);
            if (mode) {
                put_u32(p, ssh::ATTR_PERMISSIONS);
                put_u32(p, *mode & 07777);
            } else {
                put_u32(p, 0);
            }
            auto h = co_await s.open_handle(ssh::FXP_OPEN, p);
            if (!h) co_return fail("Create", h.error());
            auto drop_temp = [&]() -> asio::awaitable<void> {
                if (!s.broken) co_await s.simple(ssh::FXP_REMOVE, path_payload(temp));
            };
            if (mode) {
                // The server applies its umask at creation; the target's own mode is what is kept.
                // The server takes requests in order: it is set before the first write lands.
                std::string q;
                put_str(q, *h);
                put_u32(q, ssh::ATTR_PERMISSIONS);
                put_u32(q, *mode & 07777);
                s.issue(ssh::FXP_FSETSTAT, q, {}, false);
            }
            if (auto w = co_await s.write_all(*h, content); !w) {
                if (!s.broken) co_await s.close_handle(*h);
                co_await drop_temp();
                co_return fail("Write", w.error());
            }
            auto closed = co_await s.close_handle(*h);
            if (!closed) {
                co_await drop_temp();
                co_return fail("Close", closed.error());
            }
            std::string r;
            put_str(r, temp);
            put_str(r, path);
            Call::Answer<void> moved;
            if (s.chan->posix_rename) {
                std::string q;
                put_str(q, "posix-rename@openssh.com");
                q += r;
                moved = co_await s.simple(ssh::FXP_EXTENDED, q);
            } else {
                moved = co_await s.simple(ssh::FXP_RENAME, r);
            }
            if (!moved) {
                co_await drop_temp();
                co_return fail("Rename", moved.error());
            }
            co_return A{};
        },
        [fail](std::string text) { return A(fail("Create", std::move(text))); });
}

Result<std::unique_ptr<SftpSession>> open_sftp_session(SshManager& ssh, const std::string& connection_id,
                                                       std::chrono::milliseconds request_limit) {
    auto handle = get_connection_handle(ssh, connection_id);
    if (!handle) return std::unexpected(handle.error());
    auto inner =
        std::make_shared<SftpSession::Inner>(SftpSession::Inner{(*handle)->core().shared_from_this(), request_limit});
    handle->reset();
    auto ready = ssh::ask<Result<void>>(inner->core, [inner](Core&) -> asio::awaitable<Result<void>> {
        bool reused = false;
        auto chan = co_await acquire(inner->core, inner->limit, reused);
        if (!chan) co_return std::unexpected(chan.error());
        co_return Result<void>{};
    });
    if (!ready) return std::unexpected(ready.error());
    return std::make_unique<SftpSession>(inner);
}

}  // namespace moriv
