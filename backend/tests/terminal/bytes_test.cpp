// A terminal's output read as bytes, the way the page takes it from the app's scheme: after the
// output its events carried, whole characters in order, held by the same window, and ended
// before "pty-exit"; its reader is woken once per burst of a flood; a reader that goes gives the
// output back to events.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "helpers.hpp"
#include "lib/byte_stream.hpp"
#include "platform/utf8.hpp"
#include "terminal/manager.hpp"
#include "terminal/output.hpp"

using namespace moriv;
using moriv::termtest::CapturingSink;

namespace {

// Reads a stream on a thread of its own, woken by its writer; optionally takes what it reads
// (acknowledges it, as the page's emulator does).
class BytesReader {
public:
    BytesReader(std::shared_ptr<ByteStream> stream, std::function<void(std::size_t)> take)
        : stream_(std::move(stream)), take_(std::move(take)), wake_(std::make_shared<Wake>()) {
        stream_->set_wake([w = wake_] {
            std::lock_guard<std::mutex> l(w->m);
            w->woken = true;
            w->cv.notify_all();
        });
        thread_ = std::thread([this] { run(); });
    }
    ~BytesReader() {
        stop();
        if (thread_.joinable()) thread_.join();
    }
    void stop() {
        std::lock_guard<std::mutex> l(wake_->m);
        wake_->stop = true;
        wake_->cv.notify_all();
    }
    bool wait_end(std::chrono::seconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> l(wake_->m);
        return wake_->cv.wait_for(l, bound, [&] { return wake_->ended; });
    }
    std::string bytes() {
        std::lock_guard<std::mutex> l(wake_->m);
        return got_;
    }

private:
    struct Wake {
        std::mutex m;
        std::condition_variable cv;
        bool woken = false, stop = false, ended = false;
    };
    void run() {
        std::vector<char> buf(8192);
        while (true) {
            auto r = stream_->read(buf.data(), buf.size());
            std::unique_lock<std::mutex> l(wake_->m);
            if (r.status == ByteStream::Status::Ended) {
                wake_->ended = true;
                wake_->cv.notify_all();
                return;
            }
            if (r.status == ByteStream::Status::Data) {
                got_.append(buf.data(), r.size);
                l.unlock();
                if (take_) take_(r.size);
                continue;
            }
            wake_->cv.wait(l, [&] { return wake_->woken || wake_->stop; });
            if (wake_->stop) return;
            wake_->woken = false;
        }
    }
    std::shared_ptr<ByteStream> stream_;
    std::function<void(std::size_t)> take_;
    std::shared_ptr<Wake> wake_;
    std::string got_;
    std::thread thread_;
};

struct BytesFixture : termtest::TerminalCommandsFixture<CapturingSink> {
    void SetUp() override {
        TerminalCommandsFixture::SetUp();
        termtest::keep_up(*sink, &terminals());
    }
    void TearDown() override { close_open_terminals(); }
    TerminalState& terminals() { return states->get<TerminalState>(); }
    std::size_t event_units(const std::string& id) { return utf16_length(sink->output_of(id)); }
};

TEST_F(BytesFixture, BytesComeAfterTheEventsWithCharactersWholeAndEndBeforeTheExit) {
    // 2-, 3- and 4-byte characters after a Cyrillic prompt: reads of 4096 bytes cut many of them.
    std::string payload = "AA";
    while (payload.size() < 256 * 1024) payload += "\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80";
    auto file = dir.path() / "chars.txt";
    std::ofstream(file, std::ios::binary) << payload;

    std::string id = spawn_sh();
    write(id, "printf '\\320\\237\\321\\200\\320\\270\\320\\262\\320\\265\\321\\202 before\\n'\n");
    ASSERT_TRUE(sink->wait_for_output(id, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 before\r\n"));

    // Events are recorded as they are sent, so what the sink holds now is what came before.
    auto stream = open_output_stream(terminals(), id);
    ASSERT_TRUE(stream);
    std::size_t units_before = event_units(id);
    std::size_t events_before = sink->named("pty-output").size();
    EXPECT_FALSE(open_output_stream(terminals(), id)) << "a second reader took the same output";
    // "pty-exit" comes only once the stream has ended.
    bool ended_at_exit = false;
    sink->on_emit([&, terminals = &terminals()](std::string_view event, const Json& payload) {
        if (event == "pty-output")
            ack_pty_output(payload["id"].get<std::string>(), utf16_length(payload["data"].get<std::string>()),
                           *terminals);
        if (event == "pty-exit") ended_at_exit = stream->closed();
    });
    BytesReader reader(stream, [&](std::size_t n) { ack_pty_output(id, n, terminals()); });
    write(id, "stty raw -echo; cat " + file.string() + "; exit\n");
    ASSERT_TRUE(reader.wait_end());
    ASSERT_TRUE(sink->wait_exit(id));
    EXPECT_TRUE(ended_at_exit);

    std::string bytes = reader.bytes();
    auto head = bytes.find('\n');
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(bytes.substr(0, head), std::to_string(units_before)) << "the count of units sent as events before";
    EXPECT_NE(bytes.find(payload), std::string::npos) << "the file's characters are not all there, whole and in order";
    EXPECT_EQ(bytes.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(sink->named("pty-output").size(), events_before) << "output went to events beside the stream";
    EXPECT_EQ(sink->exits(id), 1u);
    EXPECT_FALSE(open_output_stream(terminals(), id)) << "an ended output gave a stream";
    EXPECT_FALSE(open_output_stream(terminals(), "term-999"));
    termtest::keep_up(*sink, &terminals());
}

TEST_F(BytesFixture, BytesNobodyTakesHoldTheFloodAtTheHighMarkAndTakingThemGoesOn) {
    const std::size_t bound = OutputWindow::kHighMark + kCoalesceBytes + kReadBufferSize + 16;
    std::string id = spawn_sh();
    auto stream = open_output_stream(terminals(), id);
    ASSERT_TRUE(stream);
    auto window = terminals().inner.lock().value()->sessions.at(id).window;
    write(id, "exec yes\n");
    ASSERT_TRUE(termtest::eventually([&] { return window->holding(); }, std::chrono::seconds(20)))
        << "the flood was never held";
    // Held: the reader waits, so the stream stops growing within the bound.
    std::size_t held = stream->buffered();
    EXPECT_LE(held, bound);
    EXPECT_TRUE(window->holding());

    // Taking the bytes lets the reader go on.
    BytesReader reader(stream, [&](std::size_t n) { ack_pty_output(id, n, terminals()); });
    EXPECT_TRUE(termtest::eventually([&] { return reader.bytes().size() > 2 * bound; }, std::chrono::seconds(20)))
        << "taking the bytes did not resume the reader";
    reader.stop();
    call("close_terminal", Json{{"id", id}});
    EXPECT_TRUE(sink->wait_exit(id));
}

TEST_F(BytesFixture, AFloodTheTerminalAlreadyHoldsWakesTheReaderOncePerBurstAndAnEchoAtOnce) {
    std::string id = spawn_sh();
    auto stream = open_output_stream(terminals(), id);
    ASSERT_TRUE(stream);
    auto window = terminals().inner.lock().value()->sessions.at(id).window;
    // What each wake finds waiting, seen on the writer's thread as it wakes.
    std::mutex m;
    std::vector<std::size_t> woken_with;
    stream->set_wake([&, s = stream.get()] {
        std::lock_guard<std::mutex> l(m);
        woken_with.push_back(s->buffered());
    });
    auto drain = [&] {
        std::vector<char> buf(1 << 20);
        while (stream->read(buf.data(), buf.size()).status == ByteStream::Status::Data) {}
    };
    auto wakes = [&] {
        std::lock_guard<std::mutex> l(m);
        return woken_with;
    };

    // A keystroke's echo wakes the reader by itself.
    drain();
    write(id, "stty raw -echo; echo ready\n");
    ASSERT_TRUE(termtest::eventually([&] { return !wakes().empty(); })) << "an echo did not wake the reader";

    // Held by the window, the reader stops and the child blocks with the terminal's buffer full;
    // once taken, the reads that find it full follow each other and wake the reader once.
    write(id, "exec yes\n");
    ASSERT_TRUE(termtest::eventually([&] { return window->holding(); }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past any delayed flush
    drain();
    std::size_t before = wakes().size();
    ack_pty_output(id, 1u << 30, terminals());
    ASSERT_TRUE(termtest::eventually([&] { return wakes().size() > before; })) << "taking the bytes woke nobody";
    EXPECT_GT(wakes()[before], 2 * kReadBufferSize) << "a wake per read of a full terminal";
    call("close_terminal", Json{{"id", id}});
    EXPECT_TRUE(sink->wait_exit(id));
}

TEST_F(BytesFixture, ReadsGoOutAsTheyAreWithBadBytesMendedAndTheirPortsAnnounced) {
    // Mostly whole reads of valid text (taken as they are), a few with bytes that are not UTF-8
    // or with characters cut at the read's end (mended as events mend them), and an address.
    std::string payload;
    for (int i = 0; payload.size() < 96 * 1024; ++i) {
        payload += "line " + std::to_string(i) + " \xD0\x96\xE2\x82\xAC\n";
        if (i == 700) payload += "bad \xFF\xFE\xC0\xAF here\n";
        if (i == 1500) payload += "  Local: http://localhost:5173/\n";
    }
    auto file = dir.path() / "mixed.txt";
    std::ofstream(file, std::ios::binary) << payload;

    std::string id = spawn_sh();
    auto stream = open_output_stream(terminals(), id);
    ASSERT_TRUE(stream);
    BytesReader reader(stream, [&](std::size_t n) { ack_pty_output(id, n, terminals()); });
    write(id, "stty raw -echo; cat " + file.string() + "; exit\n");
    ASSERT_TRUE(reader.wait_end());
    ASSERT_TRUE(sink->wait_exit(id));

    std::string expected = platform::decode_utf8_lossy(payload);
    ASSERT_NE(expected, payload);
    EXPECT_NE(reader.bytes().find(expected), std::string::npos) << "the stream is not the mended text in order";
    std::vector<int> ports;
    for (auto& e : sink->named("port-detected"))
        if (e.payload["id"] == id) ports.push_back(e.payload["port"]);
    EXPECT_EQ(ports, std::vector<int>{5173});
}

TEST_F(BytesFixture, AReaderThatGoesGivesTheRestBackToEvents) {
    std::string id = spawn_sh();
    auto stream = open_output_stream(terminals(), id);
    ASSERT_TRUE(stream);
    stream->abandon();
    write(id, "echo after-$((6*7))\n");
    EXPECT_TRUE(sink->wait_for_output(id, "after-42")) << "output after the reader went was lost";
    call("close_terminal", Json{{"id", id}});
    EXPECT_TRUE(sink->wait_exit(id));
}

}  // namespace
