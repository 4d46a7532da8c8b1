// Flow control and coalescing of terminal output against real children: a terminal whose page
// stops taking output, or has never taken any, stops being read, so the child blocks on its own
// writes; taking resumes it; closing a held terminal ends it at once and lets go of all it held;
// a lagging page gets fewer, larger events with the bytes unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include "helpers.hpp"
#include "terminal/flow.hpp"
#include "terminal/output.hpp"

using namespace moriv;
using moriv::termtest::CapturingSink;
using moriv::termtest::eventually;

namespace {

std::size_t threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

struct FlowFixture : termtest::TerminalCommandsFixture<CapturingSink> {
    void TearDown() override { close_open_terminals(); }

    // A child that waits for one line, then runs `body`: its output starts only after the
    // page has said it listens.
    std::string spawn_after_line(const std::string& body) {
        auto script = dir.path() / "child.sh";
        std::ofstream(script) << "read x\n" << body << "\n";
        Answer a =
            call("spawn_terminal", Json{{"command", "/bin/sh " + script.string()}, {"cwd", dir.path().string()}});
        EXPECT_TRUE(a.has_value()) << a.error();
        std::string id = a ? a->get<std::string>() : "";
        ack(id, 0);
        write(id, "\n");
        return id;
    }
    void ack(const std::string& id, std::size_t length) {
        EXPECT_EQ(call("ack_pty_output", Json{{"id", id}, {"length", length}}), Answer(Json(nullptr)));
    }
    std::size_t units(const std::string& id) { return utf16_length(sink->output_of(id)); }
    // The output total once it has stopped growing (bounded), or as soon as it has passed
    // `ceiling`: a reader that is not held would otherwise fill the memory while we wait.
    std::size_t settled(const std::string& id, std::size_t ceiling = SIZE_MAX) {
        std::size_t last = units(id);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::size_t now = units(id);
            if ((now == last && now > 0) || now > ceiling) return now;
            last = now;
        }
        ADD_FAILURE() << "output of " << id << " never stopped growing";
        return last;
    }
};

TEST(OutputWindowTest, HoldsAboveTheHighMarkUntilTheLowOneFromTheFirstByte) {
    OutputWindow w(100, 40);
    w.sent(100);
    EXPECT_FALSE(w.holding());
    w.sent(1);
    EXPECT_TRUE(w.holding()) << "nobody has taken anything yet: held all the same";
    w.taken(60);
    EXPECT_TRUE(w.holding()) << "41 outstanding is still above the low mark";
    w.taken(1);
    EXPECT_FALSE(w.holding());
    EXPECT_TRUE(w.wait_for_room());
    w.taken(500);
    EXPECT_EQ(w.outstanding(), 0u) << "more taken than sent never goes below zero";

    w.sent(200);
    std::atomic<int> answer{-1};
    std::thread waiter([&] { answer = w.wait_for_room() ? 1 : 0; });
    w.close();
    waiter.join();
    EXPECT_EQ(answer, 0);
}

TEST(OutputWindowTest, Utf16LengthCountsAsThePageDoes) {
    EXPECT_EQ(utf16_length("abc"), 3u);
    EXPECT_EQ(utf16_length("\xC3\xA9\xE2\x82\xAC"), 2u);  // é €
    EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);      // one emoji, a surrogate pair
    EXPECT_EQ(utf16_length("\xEF\xBF\xBD"
                           "x"),
              2u);
}

TEST_F(FlowFixture, AFloodStopsAtTheBoundUntilThePageTakesItAndCloseEndsItHeld) {
    std::size_t baseline = 0;
    for (int round = 0; round < 2; ++round) {
        std::string id = spawn_after_line("exec yes");
        std::size_t held = settled(id);
        std::size_t bound = OutputWindow::kHighMark + kCoalesceBytes + kReadBufferSize + 16;
        EXPECT_GE(held, OutputWindow::kHighMark);
        EXPECT_LE(held, bound) << "the reader went on past the bound";

        ack(id, held);
        EXPECT_TRUE(eventually([&] { return units(id) > held; })) << "taking the output did not resume the reader";
        std::size_t again = settled(id);
        EXPECT_LE(again - held, bound);

        // Held again: closing still ends it at once, with its one exit.
        call("close_terminal", Json{{"id", id}});
        EXPECT_TRUE(sink->wait_for_event("pty-exit", id));
        // Nothing is left behind: the second round ends with as many threads as the first.
        EXPECT_TRUE(eventually([&] { return round == 0 || threads() <= baseline; }))
            << threads() << " threads, " << baseline << " after the first round";
        if (round == 0) {
            eventually([&] {
                std::size_t before = threads();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return threads() == before;
            });
            baseline = threads();
        }
    }
}

TEST_F(FlowFixture, ATerminalNoViewHasTakenFromIsHeldFromTheFirstByteAndLetGoOnClose) {
    const std::size_t bound = OutputWindow::kHighMark + kCoalesceBytes + kReadBufferSize + 16;
    // Flooding from its first byte, with nobody acknowledging anything.
    Answer a = call("spawn_terminal", Json{{"command", "yes"}, {"cwd", dir.path().string()}});
    ASSERT_TRUE(a.has_value()) << a.error();
    std::string id = a->get<std::string>();
    std::weak_ptr<OutputWindow> window = states->get<TerminalState>().inner.lock().value()->sessions.at(id).window;

    std::size_t held = settled(id, 4 * bound);
    EXPECT_GE(held, OutputWindow::kHighMark);
    EXPECT_LE(held, bound) << "output nobody took was read without limit";

    // A view that attaches late takes what was kept for it, and the reader goes on.
    ack(id, held);
    EXPECT_TRUE(eventually([&] { return units(id) > held; })) << "taking the output did not resume the reader";
    std::size_t again = settled(id, held + 4 * bound);
    EXPECT_LE(again - held, bound);

    call("close_terminal", Json{{"id", id}});
    EXPECT_TRUE(sink->wait_for_event("pty-exit", id));
    EXPECT_TRUE(eventually([&] { return window.expired(); })) << "the closed terminal's output state is still held";
}

TEST_F(FlowFixture, ALaggingPageGetsFewerLargerEventsWithTheBytesInOrder) {
    std::string payload = "AA";
    while (payload.size() < (3u << 20)) payload += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 line\n";
    auto file = dir.path() / "big.txt";
    std::ofstream(file, std::ios::binary) << payload;
    // Raw mode: the terminal passes the bytes unchanged.
    std::string id = spawn_after_line("stty raw -echo; cat " + file.string());

    // A page that takes what it was sent, but only every 30 ms.
    std::atomic<bool> done{false};
    std::thread page([&] {
        std::size_t acked = 0;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::size_t now = units(id);
            if (now > acked) ack(id, now - acked);
            acked = now;
        }
    });
    EXPECT_TRUE(sink->wait_for_event("pty-exit", id, std::chrono::seconds(60)));
    done = true;
    page.join();

    std::string out = sink->output_of(id);
    auto at = out.find("AA");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(out.compare(at, payload.size(), payload) == 0) << "the bytes changed on the way";
    std::size_t largest = 0;
    for (auto& e : sink->events())
        if (e.name == "pty-output" && e.payload["id"] == id)
            largest = std::max(largest, e.payload["data"].get<std::string>().size());
    EXPECT_GT(largest, kReadBufferSize + 3) << "no read was joined to another";
    EXPECT_LT(largest, kCoalesceBytes + kReadBufferSize + 4);
}

}  // namespace
