#include "terminal/pty_session.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "lib/work_queue.hpp"
#include "platform/thread.hpp"
#include "platform/utf8.hpp"
#include "terminal/input_queue.hpp"
#include "terminal/output.hpp"

namespace moriv {

// What the reader thread shares with whoever stops the session. The lock is held only while one
// piece of output is handed on, so a stop takes the end over without waiting for the thread.
// Not file-local: PtySessionParts, which the header names, holds one.
struct ReaderShare {
    std::timed_mutex m;
    bool ended = false;
    PtyOutput output;
    platform::Utf8StreamDecoder decoder;
    std::atomic<bool> returned{false};  // the thread has nothing left to do

    // Called once the thread has returned, or at once when it already has.
    void set_on_return(std::function<void()> f) {
        {
            std::lock_guard<std::mutex> l(hook_m);
            if (!returned) {
                on_return = std::move(f);
                return;
            }
        }
        if (f) f();
    }
    void mark_returned() {
        std::function<void()> f;
        {
            std::lock_guard<std::mutex> l(hook_m);
            returned = true;
            f = std::move(on_return);
        }
        if (f) f();
    }

private:
    std::mutex hook_m;
    std::function<void()> on_return;

public:
    // Hands on what the decoder still holds, then the end; once. Call with `m` held.
    void finish_locked() {
        if (ended) return;
        ended = true;
        output.text(decoder.finish());
        output.end();
    }
};

struct PtySessionParts {
    platform::PtyMaster master;
    platform::PtyChild child;
    std::unique_ptr<PtyInputQueue> input;
    std::optional<platform::PtyWriter> idle_writer;  // held, never written
    std::optional<platform::PtyReader> reader;       // until the reader thread takes it
    std::shared_ptr<ReaderShare> share;
    platform::Thread reader_thread;
    std::chrono::milliseconds stop_wait;
    std::string name;

    PtySessionParts(platform::PtyMaster m, platform::PtyChild c, std::chrono::milliseconds wait, std::string n)
        : master(std::move(m)), child(std::move(c)), stop_wait(wait), name(std::move(n)) {}
};

namespace {

void read_loop(std::shared_ptr<ReaderShare> share, platform::PtyReader reader) {
    std::array<char, kReadBufferSize> buf;
    std::function<void()> before_wait;
    if (share->output.idle)
        before_wait = [&share] {
            std::lock_guard<std::timed_mutex> l(share->m);
            if (!share->ended) share->output.idle();
        };
    {
        // Closed before the end is handed on, so the terminal is fully gone once that is heard.
        platform::PtyReader r = std::move(reader);
        while (true) {
            if (share->output.window) {
                // A reader held by the window waits too.
                if (before_wait && share->output.window->holding()) before_wait();
                if (!share->output.window->wait_for_room()) break;
            }
            auto n = r.read(buf, before_wait);
            if (!n) break;
            std::lock_guard<std::timed_mutex> l(share->m);
            if (share->ended) break;
            std::string_view chunk(buf.data(), *n);
            // Output read as bytes skips the decoder's copy when there is nothing to mend.
            if (share->output.bytes && share->decoder.pending() == 0 && platform::is_valid_utf8(chunk) &&
                share->output.bytes(chunk))
                continue;
            share->output.text(share->decoder.decode(chunk));
        }
    }
    {
        std::lock_guard<std::timed_mutex> l(share->m);
        share->finish_locked();
    }
    share->mark_returned();
}

// The wait of one stopped session, on the shared pool: it ends when the child has been reaped and
// the reader has returned, or at the stop wait. Then the group is killed if it is still there and
// the threads are joined; a reader still stuck is joined once it returns.
struct Stopping : std::enable_shared_from_this<Stopping> {
    std::mutex m;
    std::unique_ptr<PtySessionParts> parts;
    bool timed_out = false;

    static void start(std::unique_ptr<PtySessionParts> parts) {
        auto s = std::make_shared<Stopping>();
        auto deadline = WorkPool::Clock::now() + parts->stop_wait;
        auto share = parts->share;
        s->parts = std::move(parts);
        std::weak_ptr<Stopping> weak = s;
        auto check = [weak] {
            if (auto self = weak.lock()) self->settle(false);
        };
        s->parts->child.on_exit([check] { WorkPool::shared().post(check); });
        // The reader's return keeps the wait alive: a reader stuck past the stop wait is joined
        // once it is back.
        if (share) share->set_on_return([s] { WorkPool::shared().post([s] { s->settle(false); }); });
        WorkPool::shared().at(deadline, [s] { s->settle(true); });
        WorkPool::shared().post(check);
    }

    static bool reader_back(const PtySessionParts& p) {
        return !p.reader_thread.joinable() || (p.share && p.share->returned);
    }

    void settle(bool deadline) {
        std::unique_ptr<PtySessionParts> done;
        {
            std::lock_guard<std::mutex> l(m);
            if (!parts) return;
            if (deadline) timed_out = true;
            if (!timed_out && !(reader_back(*parts) && parts->child.exited())) return;
            parts->child.kill_group();  // nothing when the child is already reaped
            if (!reader_back(*parts)) {
                if (deadline)
                    spdlog::warn("{} reader did not stop within {} ms", parts->name, parts->stop_wait.count());
                return;
            }
            done = std::move(parts);
        }
        if (done->reader_thread.joinable()) done->reader_thread.join();
        done.reset();
    }
};

PtySessionError fail(PtySessionError::Step step, std::string detail) { return {step, std::move(detail)}; }

}  // namespace

std::string PtySessionError::text() const {
    switch (step) {
        case Step::OpenPty: return "Failed to open PTY: " + detail;
        case Step::Spawn: return "Failed to spawn: " + detail;
        case Step::Writer: return "Failed to get writer: " + detail;
        case Step::Reader: return "Failed to get reader: " + detail;
        case Step::WriterThread: return "Failed to start writer thread: " + detail;
        case Step::ReaderThread: break;
    }
    return "Failed to start reader thread: " + detail;
}

PtySession::PtySession(std::unique_ptr<PtySessionParts> parts) : parts_(std::move(parts)) {}
PtySession::PtySession(PtySession&&) noexcept = default;
PtySession& PtySession::operator=(PtySession&& o) noexcept {
    if (this != &o) {
        stop();
        parts_ = std::move(o.parts_);
    }
    return *this;
}
PtySession::~PtySession() { stop(); }

std::expected<PtySession, PtySessionError> PtySession::start(const platform::PtyCommand& cmd,
                                                             const PtySessionOptions& options) {
    using Step = PtySessionError::Step;
    auto pair = platform::open_pty(options.size);
    if (!pair) return std::unexpected(fail(Step::OpenPty, pair.error()));

    platform::PtyMaster master = std::move(pair->master);
    std::optional<platform::PtyChild> child;
    {
        platform::PtySlave slave = std::move(pair->slave);
        auto spawned = slave.spawn(cmd, WorkPool::shared().io());
        if (!spawned) return std::unexpected(fail(Step::Spawn, spawned.error()));
        child.emplace(std::move(*spawned));
    }  // our end of the slave is released here: the child holds the only one
    auto writer = master.take_writer();
    if (!writer) return std::unexpected(fail(Step::Writer, writer.error()));
    auto reader = master.clone_reader();
    if (!reader) return std::unexpected(fail(Step::Reader, reader.error()));

    auto parts =
        std::make_unique<PtySessionParts>(std::move(master), std::move(*child), options.stop_wait, options.name);
    parts->reader.emplace(std::move(*reader));
    if (options.input) {
        try {
            parts->input = std::make_unique<PtyInputQueue>(std::move(*writer));
        } catch (const std::system_error& e) {
            return std::unexpected(fail(Step::WriterThread, e.what()));
        }
    } else {
        parts->idle_writer.emplace(std::move(*writer));
    }
    return PtySession(std::move(parts));
}

std::expected<void, PtySessionError> PtySession::start_reader(PtyOutput output) {
    if (!parts_ || !parts_->reader)
        return std::unexpected(fail(PtySessionError::Step::ReaderThread, "already started"));
    auto share = std::make_shared<ReaderShare>();
    share->output = std::move(output);
    try {
        parts_->reader_thread = platform::Thread(
            "moriv-pty-read",
            [share, reader = std::move(*parts_->reader)]() mutable { read_loop(share, std::move(reader)); });
    } catch (const std::system_error& e) {
        return std::unexpected(fail(PtySessionError::Step::ReaderThread, e.what()));
    }
    parts_->reader.reset();
    parts_->share = std::move(share);
    return {};
}

bool PtySession::write(std::string data) {
    if (!parts_ || !parts_->input) return false;
    return parts_->input->push(std::move(data));
}

std::expected<void, std::string> PtySession::resize(platform::PtySize size) {
    if (!parts_) return std::unexpected(std::string("Terminal already released"));
    return parts_->master.resize(size);
}

void PtySession::stop() {
    if (!parts_) return;
    std::unique_ptr<PtySessionParts> p = std::move(parts_);
    p->master.release();  // hang-up of the child's group; wakes the reader and the writer
    // The released master ends any write under way, so the writer thread is joined at once: no
    // thread waits for input after a stop, whenever the child goes.
    p->input.reset();
    p->reader.reset();
    if (p->share && p->share->output.window) p->share->output.window->close();
    if (p->share) {
        std::unique_lock<std::timed_mutex> l(p->share->m, std::defer_lock);
        if (l.try_lock_for(p->stop_wait)) p->share->finish_locked();
        else spdlog::warn("{} reader did not stop within {} ms", p->name, p->stop_wait.count());
    }
    Stopping::start(std::move(p));
}

}  // namespace moriv
