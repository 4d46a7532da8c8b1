// Output of real children through the reader: bytes that are not UTF-8, characters cut by the
// 4096-byte read size, and local addresses printed by a program in a terminal.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "chat/chat.hpp"
#include "helpers.hpp"
#include "lib/command.hpp"
#include "lib/work_queue.hpp"
#include "platform/pty.hpp"
#include "platform/utf8.hpp"
#include "terminal/commands.hpp"
#include "terminal/manager.hpp"
#include "terminal/output.hpp"

using namespace moriv;
using moriv::termtest::CapturingSink;

namespace {

// U+FFFD in UTF-8, three bytes long, so a single invalid byte grows to three in the decoded text.
const std::string FFFD = "\xEF\xBF\xBD";

struct StreamFixture : termtest::TerminalCommandsFixture<CapturingSink> {
    // Each read is handed on alone only to a page that keeps up.
    void SetUp() override {
        // The base set-up goes first because keep_up is handed the sink and the TerminalState held
        // by the state registry.
        TerminalCommandsFixture::SetUp();
        termtest::keep_up(*sink, &states->get<TerminalState>());
    }
    void TearDown() override {
        // The answer is dropped, because just one test of this fixture starts a chat and the
        // others have none to stop.
        call("chat_stop", Json::object());
        close_open_terminals();
    }
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        auto p = dir.path() / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a child opens it. Binary mode keeps the bytes as given.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Runs `cat FILE` in a terminal until its output ends; answers the terminal id.
    std::string cat_in_terminal(const std::filesystem::path& p) {
        // The path goes into the command text unquoted. Command texts are split at spaces and
        // quotes are not honoured, so both the directory and the file name must be free of spaces.
        auto a = call("spawn_terminal", Json{{"command", "cat " + p.string()}});
        EXPECT_TRUE(a.has_value()) << a.error();
        // A failed spawn is reported above and leaves the id empty. ASSERT macros cannot be used
        // here, because they need a function that returns void.
        std::string id = a ? a->get<std::string>() : "";
        // Waiting for the exit event lets callers compare the whole output at once, since that
        // event comes after the terminal's last output.
        EXPECT_TRUE(sink->wait_for_event("pty-exit", id)) << id;
        return id;
    }
};

// Two ASCII bytes, then 2-, 3- and 4-byte characters in turn: almost no read size ends on a
// character boundary, and 4096 never does at the first read.
std::string multibyte_stream(std::size_t at_least) {
    // One round is 9 bytes. After the two ASCII bytes a first read of 4096 covers 4094 = 454 * 9 +
    // 8 bytes, so it stops three bytes into a four-byte character.
    std::string s = "AA";
    while (s.size() < at_least) s += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // Whole rounds are appended, so the result may exceed the request: for 262144 it is 2 + 29127
    // * 9 = 262145 bytes. Callers therefore compare with the real size.
    return s;
}

TEST_F(StreamFixture, AssistantWritingInvalidBytesGivesReplacementsAndStillEnds) {
    termtest::TempDir bin;
    // The test's folder comes first, so `claude` resolves to the script below and not to an
    // installed program.
    termtest::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    // The shell's printf turns the octal escapes into bytes: two that cannot occur in UTF-8, an
    // overlong two-byte form, and the first two bytes of a three-byte character cut off by the end
    // of the output.
    bin.script("claude", "printf 'ok \\377\\376 mid \\300\\257 end \\342\\202'\n");
    ASSERT_EQ(call("chat_send", Json{{"provider", "claude"}, {"prompt", "x"}, {"cwd", nullptr}}),
              Answer(Json(nullptr)));
    ASSERT_TRUE(sink->wait_for([](const auto& ev) {
        for (auto& e : ev)
            if (e.name == "chat-done") return true;
        return false;
    }));
    std::string content;
    int dones = 0;
    for (auto& e : sink->events()) {
        // Where the stream is split into chunks is not fixed, so just the joined text is compared.
        if (e.name == "chat-chunk") content += e.payload["content"].get<std::string>();
        dones += e.name == "chat-done";
    }
    // The four bytes of the first two groups give one replacement each, while the unfinished
    // character at the end gives one for its two bytes together.
    EXPECT_EQ(content, "ok " + FFFD + FFFD + " mid " + FFFD + FFFD + " end " + FFFD);
    EXPECT_EQ(dones, 1);
}

TEST_F(StreamFixture, TerminalOutputWithInvalidBytesIsReplacedAndTheReaderGoesOn) {
    // The literal is cut after \xFF and \x80 because a hex escape takes in every hex digit that
    // follows, and b and c are hex digits.
    std::string bytes =
        "a\xFF"
        "b\x80\x80"
        "c";
    for (int i = 0; i < 200; ++i) bytes += "\xFE line " + std::to_string(i) + " \xE2\x82\xAC";
    std::string id = cat_in_terminal(file("bad.bin", bytes));
    std::string expected = "a" + FFFD + "b" + FFFD + FFFD + "c";
    for (int i = 0; i < 200; ++i) expected += FFFD + " line " + std::to_string(i) + " \xE2\x82\xAC";
    // An exact comparison works because the bytes hold no line feed, which a terminal by default
    // hands on as carriage return and line feed.
    EXPECT_TRUE(sink->output_of(id) == expected);
    EXPECT_EQ(sink->events().back().name, "pty-exit");
}

TEST_F(StreamFixture, CharactersCutByTheReadSizeArriveWholeThroughTheTerminal) {
    std::string payload = multibyte_stream(256 * 1024);
    std::string id = cat_in_terminal(file("chars.txt", payload));
    std::string out = sink->output_of(id);
    // The payload holds no U+FFFD itself, so finding one would mean that a character was decoded
    // in pieces.
    EXPECT_EQ(out.find(FFFD), std::string::npos);
    EXPECT_EQ(out.size(), payload.size());
    EXPECT_TRUE(out == payload);
    for (auto& e : sink->events()) {
        if (e.name == "pty-output") {
            // A chunk is at most one full read plus what was held back from the read before, and
            // an unfinished UTF-8 character has at most 3 bytes.
            EXPECT_LE(e.payload["data"].get<std::string>().size(), kReadBufferSize + 3);
        }
    }
}

TEST_F(StreamFixture, TheSameChildReallyCutsCharactersAtTheReadSize) {
    // The reader's own read size and decoder on the same stream: some read must end inside a
    // character, or the test above would prove nothing.
    std::string payload = multibyte_stream(256 * 1024);
    auto p = file("chars.txt", payload);
    auto pair = platform::open_pty({24, 80, 0, 0});
    ASSERT_TRUE(pair.has_value());
    platform::PtyCommand cmd;
    cmd.program = "cat";
    cmd.arg(p.string());
    ASSERT_TRUE(pair->slave.spawn(cmd, WorkPool::shared().io()).has_value());
    { platform::PtySlave gone = std::move(pair->slave); }
    // The block above has closed this process's slave end. While it stayed open, the master would
    // see no end of output after cat exits, and the read loop would not finish.
    auto reader = pair->master.clone_reader();
    ASSERT_TRUE(reader.has_value());
    std::array<char, kReadBufferSize> buf;
    platform::Utf8StreamDecoder decoder;
    std::string out;
    int cut = 0;
    while (auto n = reader->read(buf)) {
        out += decoder.decode(std::string_view(buf.data(), *n));
        // Bytes still pending after a decode belong to a character whose rest has not been read,
        // so this counts the reads that end inside one.
        cut += decoder.pending() > 0;
    }
    // The payload ends on a whole character, so finish should have nothing left to replace; a
    // replacement here would fail the comparison below.
    out += decoder.finish();
    EXPECT_GT(cut, 0);
    EXPECT_TRUE(out == payload);
}

TEST_F(StreamFixture, PortsPrintedInATerminalAreAnnouncedAsTheTableSays) {
    struct Case {
        std::string text;
        std::vector<int> ports;
    };
    // Announced ports lie between 1024 and 65535, and at most five digits are read, so 123456
    // gives 12345 and 08080 gives 8080. A port repeated within one terminal is announced once, in
    // the order of first appearance.
    const std::vector<Case> cases = {
        {"  Local: http://localhost:5173/", {5173}},
        {"at 127.0.0.1:8000 and https://localhost:8443", {8000, 8443}},
        {"localhost:80 localhost:443 localhost:99999 localhost:1", {}},
        {"localhost:123456", {12345}},
        {"localhost:08080", {8080}},
        {"Serving HTTP on 0.0.0.0 port 8765 (http://0.0.0.0:8765/) ...", {8765}},
        {"LOCALHOST:3000 [::]:3001 notlocalhost:3002", {3000, 3001}},
        {"http://localhost:\x1b[1m3000\x1b[0m", {3000}},
        {"localhost:\x1b[?25l4000", {}},
        {"localhost:3\xD9\xA0"
         "00",
         {}},
        {"localhost:1024 localhost:65535 localhost:65536", {1024, 65535}},
        {"localhost:5000 again localhost:5000\nand localhost:5000", {5000}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Each case gets its own terminal, because ports already announced are remembered per
        // terminal and 3000 is expected in two cases.
        std::string id = cat_in_terminal(file("case-" + std::to_string(i) + ".txt", c.text + "\n"));
        std::vector<int> got;
        bool output_first = false;
        for (auto& e : sink->events()) {
            // The sink still holds the events of earlier cases, so they are told apart by terminal
            // id.
            if (e.payload["id"] != id) continue;
            if (e.name == "pty-output") output_first = true;
            if (e.name != "port-detected") continue;
            EXPECT_TRUE(output_first) << "a chunk's output comes before its ports";
            int port = e.payload["port"];
            got.push_back(port);
            EXPECT_EQ(e.payload,
                      (Json{{"id", id}, {"port", port}, {"url", "http://localhost:" + std::to_string(port)}}));
        }
        EXPECT_EQ(got, c.ports) << c.text;
    }
}

}  // namespace
