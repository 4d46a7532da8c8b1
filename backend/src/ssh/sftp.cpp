#include "ssh/sftp.hpp"

#include <boost/asio/post.hpp>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ssh/channel.hpp"
#include "ssh/encoding.hpp"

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
enum : std::uint32_t { FX_OK = 0, FX_EOF = 1 };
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
        if (flags & ATTR_ACMODTIME) u64();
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

std::string status_text(std::uint32_t code, const std::string& message) {
    if (!message.empty()) return message;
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

struct SftpSession::Inner {
    using Core = ssh::Session::Core;
    std::shared_ptr<Core> core;
    ssh::Channel ch;
    std::chrono::milliseconds limit;
    std::uint32_t next_id = 1;
    std::string in;  // bytes read from the channel; those before `in_off` are taken as packets
    std::size_t in_off = 0;
    bool posix_rename = false;
    bool broken = false;  // a request timed out or the channel failed: its answers cannot be matched any more

    struct Packet {
        std::uint8_t type = 0;
        std::uint32_t id = 0;
        std::string body;  // after the type and id
    };
    template <class T>
    using Answer = std::expected<T, std::string>;

    asio::awaitable<Answer<void>> send(const std::string& packet, ssh::Clock::time_point deadline) {
        Core& c = *core;
        std::size_t off = 0;
        while (off < packet.size()) {
            if (c.closed || !ch.usable()) co_return std::unexpected(std::string("the SFTP channel is closed"));
            auto before = c.socket_counter.in_bytes;
            int w = ssh_channel_write(ch.get(), packet.data() + off, static_cast<std::uint32_t>(packet.size() - off));
            ssh::share_progress(c, before);
            c.kick();
            if (w < 0) co_return std::unexpected(ssh::client_error(c));
            off += static_cast<std::size_t>(w);
            if (off == packet.size()) break;
            if (w > 0) continue;
            auto wait = co_await c.wait_progress(deadline);
            if (wait == ssh::Wait::Expired) co_return std::unexpected(std::string("timed out"));
            if (wait == ssh::Wait::Closed) co_return std::unexpected(std::string("the connection is closed"));
        }
        co_return Answer<void>{};
    }

    asio::awaitable<Answer<Packet>> receive(ssh::Clock::time_point deadline) {
        Core& c = *core;
        for (;;) {
            std::string_view avail = std::string_view(in).substr(in_off);
            if (avail.size() >= 4) {
                ssh::Reader r{avail};
                auto len = r.u32();
                if (len < 1 || len > ssh::kMaxPacket)
                    co_return std::unexpected(std::string("bad packet from the server"));
                if (avail.size() >= 4 + static_cast<std::size_t>(len)) {
                    ssh::Reader p{avail.substr(4, len)};
                    Packet out;
                    out.type = p.byte();
                    if (out.type != ssh::FXP_VERSION) out.id = p.u32();
                    if (p.bad) co_return std::unexpected(std::string("bad packet from the server"));
                    out.body = std::string(p.d);
                    in_off += 4 + static_cast<std::size_t>(len);
                    co_return out;
                }
            }
            // Taken packets are dropped in one move once the rest is short, not one erase each.
            if (in_off > 0 && (in_off == in.size() || in_off >= kChunkRead)) {
                in.erase(0, in_off);
                in_off = 0;
            }
            if (c.closed) co_return std::unexpected(std::string("the connection is closed"));
            auto before = c.socket_counter.in_bytes;
            const std::size_t at = in.size();
            in.resize(at + kChunkRead);
            int n = ssh_channel_read_nonblocking(ch.get(), in.data() + at, static_cast<std::uint32_t>(kChunkRead), 0);
            in.resize(at + static_cast<std::size_t>(std::max(n, 0)));
            ssh::share_progress(c, before);
            c.kick();
            if (n > 0) continue;
            if (n == SSH_EOF || ssh_channel_is_closed(ch.get()) || ssh_channel_is_eof(ch.get()))
                co_return std::unexpected(std::string("the server closed the SFTP channel"));
            if (n < 0) co_return std::unexpected(ssh::client_error(c));
            if (c.socket_counter.in_bytes != before) continue;
            auto wait = co_await c.wait_progress(deadline);
            if (wait == ssh::Wait::Expired) co_return std::unexpected(std::string("timed out"));
            if (wait == ssh::Wait::Closed) co_return std::unexpected(std::string("the connection is closed"));
        }
    }

    // Sends one request without waiting for its answer; its id. A failed send breaks the session.
    asio::awaitable<Answer<std::uint32_t>> issue(std::uint8_t type, const std::string& payload,
                                                 ssh::Clock::time_point deadline) {
        if (broken) co_return std::unexpected(std::string("the SFTP session failed earlier"));
        const std::uint32_t id = next_id++;
        std::string p;
        p.reserve(payload.size() + 9);
        put_u32(p, static_cast<std::uint32_t>(payload.size() + 5));
        p.push_back(static_cast<char>(type));
        put_u32(p, id);
        p += payload;
        auto sent = co_await send(p, deadline);
        if (!sent) {
            broken = true;
            co_return std::unexpected(sent.error());
        }
        co_return id;
    }

    // The next answer, whichever request it belongs to. A failed receive breaks the session.
    asio::awaitable<Answer<Packet>> next_answer(ssh::Clock::time_point deadline) {
        auto got = co_await receive(deadline);
        if (!got) broken = true;
        co_return got;
    }

    // One request and its answer, within the request limit.
    asio::awaitable<Answer<Packet>> request(std::uint8_t type, const std::string& payload) {
        auto deadline = ssh::Clock::now() + limit;
        auto id = co_await issue(type, payload, deadline);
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
    asio::awaitable<Answer<std::string>> read_all(const std::string& handle, std::uint64_t want) {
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
        auto size_id = co_await issue(ssh::FXP_FSTAT, h, ssh::Clock::now() + limit);
        if (!size_id) co_return std::unexpected(size_id.error());
        bool size_asked = true;
        std::optional<std::string> failed;
        for (;;) {
            auto deadline = ssh::Clock::now() + limit;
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
                std::string q;
                q.reserve(h.size() + 12);
                q += h;
                put_u64(q, r.off);
                put_u32(q, r.len);
                auto id = co_await issue(ssh::FXP_READ, q, deadline);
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
            auto data = rd.str();
            if (rd.bad || data.size() > r.len) {
                failed = "bad packet from the server";
                continue;
            }
            if (data.empty()) {
                end = std::min(end, r.off);
                continue;
            }
            if (size && r.off + data.size() > *size) horizon = want;
            if (data.size() < r.len)
                rests.push_back({r.off + data.size(), static_cast<std::uint32_t>(r.len - data.size())});
            got.emplace(r.off, std::move(data));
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
        std::unordered_set<std::uint32_t> asked;
        std::size_t off = 0;
        std::optional<std::string> failed;
        for (;;) {
            auto deadline = ssh::Clock::now() + limit;
            while (!failed && off < content.size() && asked.size() < kInFlight) {
                auto n = std::min<std::size_t>(ssh::kChunk, content.size() - off);
                std::string q;
                q.reserve(handle.size() + n + 16);
                put_str(q, handle);
                put_u64(q, off);
                put_str(q, std::string_view(content).substr(off, n));
                auto id = co_await issue(ssh::FXP_WRITE, q, deadline);
                if (!id) co_return std::unexpected(id.error());
                asked.insert(*id);
                off += n;
            }
            if (asked.empty()) break;
            auto a = co_await next_answer(deadline);
            if (!a) co_return std::unexpected(a.error());
            if (asked.erase(a->id) == 0) {
                broken = true;
                co_return std::unexpected(std::string("an answer to another request"));
            }
            if (auto e = status_error(*a); e && !failed) failed = *e;
        }
        if (failed) co_return std::unexpected(*failed);
        co_return Answer<void>{};
    }

    static constexpr std::size_t kInFlight = 64;
    static constexpr std::size_t kChunkRead = 64 * 1024;
};

namespace {

using Inner = SftpSession::Inner;

asio::awaitable<Result<void>> init(Inner& s) {
    using ssh::Wait;
    auto& c = *s.core;
    auto deadline = ssh::Clock::now() + s.limit;
    std::string err;
    s.ch = co_await ssh::open_session_channel(s.core, deadline, err);
    if (!s.ch) co_return std::unexpected(AppError::sftp("Open SFTP channel: " + err));
    auto sub = co_await ssh::until_done(c, [&] { return ssh_channel_request_subsystem(s.ch.get(), "sftp"); }, deadline);
    if (!sub.done() || sub.rc != SSH_OK) {
        bool refused = sub.done() && ssh_get_error_code(c.s) == SSH_REQUEST_DENIED;
        co_return std::unexpected(
            AppError::sftp("Request SFTP subsystem: " + (refused ? std::string("refused") : ssh::step_error(c, sub))));
    }
    std::string p;
    put_u32(p, 5);
    p.push_back(static_cast<char>(ssh::FXP_INIT));
    put_u32(p, 3);
    auto sent = co_await s.send(p, deadline);
    if (!sent) co_return std::unexpected(AppError::sftp("Init SFTP session: " + sent.error()));
    auto got = co_await s.receive(deadline);
    if (!got) co_return std::unexpected(AppError::sftp("Init SFTP session: " + got.error()));
    if (got->type != ssh::FXP_VERSION)
        co_return std::unexpected(AppError::sftp("Init SFTP session: the server did not answer with its version"));
    ssh::Reader r{got->body};
    r.u32();  // the version; 3 is all this client speaks, and servers answer at most what was offered
    while (!r.bad && !r.d.empty()) {
        auto name = r.str();
        auto data = r.str();
        if (!r.bad && name == "posix-rename@openssh.com") s.posix_rename = true;
    }
    co_return Result<void>{};
}

template <class T>
T run(const std::shared_ptr<Inner>& s, auto body) {
    return ssh::ask<T>(s->core, [s, body = std::move(body)](ssh::Session::Core&) mutable { return body(*s); });
}

std::string path_payload(const std::string& path) {
    std::string p;
    put_str(p, path);
    return p;
}

}  // namespace

SftpSession::~SftpSession() {
    if (!inner_) return;
    // The channel is freed on the owner, like every channel.
    auto strand = inner_->core->strand;
    asio::post(strand, [inner = std::move(inner_)] { inner->ch.reset(); });
}

SftpSession::Answer<std::vector<SftpName>> SftpSession::read_dir(const std::string& path) {
    using A = Answer<std::vector<SftpName>>;
    return run<A>(inner_, [path](Inner& s) -> asio::awaitable<A> {
        auto h = co_await s.open_handle(ssh::FXP_OPENDIR, path_payload(path));
        if (!h) co_return std::unexpected(h.error());
        std::vector<SftpName> out;
        for (;;) {
            auto a = co_await s.request(ssh::FXP_READDIR, path_payload(*h));
            if (!a) co_return std::unexpected(a.error());
            if (a->type == ssh::FXP_STATUS) {
                std::uint32_t code = 0;
                auto e = Inner::status_error(*a, &code);
                if (code == ssh::FX_EOF) break;
                co_await s.close_handle(*h);
                co_return std::unexpected(e.value_or("unexpected answer"));
            }
            if (a->type != ssh::FXP_NAME) co_return std::unexpected(std::string("unexpected answer"));
            ssh::Reader r{a->body};
            auto n = r.u32();
            for (std::uint32_t i = 0; i < n && !r.bad; ++i) {
                SftpName e;
                e.name = r.str();
                r.str();  // the long form, for people
                e.attrs = r.attrs();
                if (!r.bad && e.name != "." && e.name != "..") out.push_back(std::move(e));
            }
            if (r.bad) co_return std::unexpected(std::string("bad packet from the server"));
        }
        auto closed = co_await s.close_handle(*h);
        if (!closed) co_return std::unexpected(closed.error());
        co_return out;
    });
}

SftpSession::Answer<SftpAttrs> SftpSession::stat(const std::string& path) {
    using A = Answer<SftpAttrs>;
    return run<A>(inner_, [path](Inner& s) -> asio::awaitable<A> {
        auto a = co_await s.request(ssh::FXP_STAT, path_payload(path));
        if (!a) co_return std::unexpected(a.error());
        if (a->type != ssh::FXP_ATTRS) co_return std::unexpected(Inner::error_of(*a));
        ssh::Reader r{a->body};
        auto attrs = r.attrs();
        if (r.bad) co_return std::unexpected(std::string("bad packet from the server"));
        co_return attrs;
    });
}

SftpSession::Answer<std::string> SftpSession::read(const std::string& path, std::size_t limit) {
    using A = Answer<std::string>;
    return run<A>(inner_, [path, limit](Inner& s) -> asio::awaitable<A> {
        std::string p;
        put_str(p, path);
        put_u32(p, ssh::OPEN_READ);
        put_u32(p, 0);
        auto h = co_await s.open_handle(ssh::FXP_OPEN, p);
        if (!h) co_return std::unexpected("open: " + h.error());
        auto out = co_await s.read_all(*h, static_cast<std::uint64_t>(limit) + 1);
        // The answer to the close is not needed: the bytes are read.
        if (!s.broken) co_await s.close_handle(*h);
        if (!out) co_return std::unexpected("read: " + out.error());
        co_return std::move(*out);
    });
}

std::expected<void, SftpSession::WriteFailure> SftpSession::replace(const std::string& path, const std::string& content,
                                                                    std::optional<std::uint32_t> mode) {
    using A = std::expected<void, WriteFailure>;
    return run<A>(inner_, [path, &content, mode](Inner& s) -> asio::awaitable<A> {
        auto fail = [](std::string step, std::string text) {
            return std::unexpected(WriteFailure{std::move(step), std::move(text)});
        };
        auto slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        auto rnd = ssh::random_bytes(6);
        std::string suffix;
        for (auto b : rnd.value_or(ssh::ByteVec{1, 2, 3, 4, 5, 6})) {
            static const char* hex = "0123456789abcdef";
            suffix += hex[b >> 4];
            suffix += hex[b & 15];
        }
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
            std::string q;
            put_str(q, *h);
            put_u32(q, ssh::ATTR_PERMISSIONS);
            put_u32(q, *mode & 07777);
            co_await s.simple(ssh::FXP_FSETSTAT, q);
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
        Inner::Answer<void> moved;
        if (s.posix_rename) {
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
    });
}

Result<std::unique_ptr<SftpSession>> open_sftp_session(SshManager& ssh, const std::string& connection_id,
                                                       std::chrono::milliseconds request_limit) {
    auto handle = get_connection_handle(ssh, connection_id);
    if (!handle) return std::unexpected(handle.error());
    auto inner = std::make_shared<Inner>();
    inner->core = (*handle)->core().shared_from_this();
    inner->limit = request_limit;
    handle->reset();
    auto session = std::make_unique<SftpSession>(inner);
    auto ready = run<Result<void>>(inner, [](Inner& s) { return init(s); });
    if (!ready) return std::unexpected(ready.error());
    return session;
}

}  // namespace moriv
