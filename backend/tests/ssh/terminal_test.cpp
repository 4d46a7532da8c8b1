// Remote terminals on a real sshd: sizes, ids, input order, output in pieces, split characters,
// the one "pty-exit", and the ends that come from the server or from a disconnect.
#include <algorithm>
#include <thread>
#include <vector>

#include "platform/utf8.hpp"
#include "ssh/channels.hpp"
#include "ssh/terminal.hpp"

namespace moriv::test {
namespace {

struct Terminals : Connected {
    std::string spawn(Json cols = nullptr, Json rows = nullptr) {
        auto id = ok("ssh_spawn_terminal", {{"connectionId", "c"}, {"cols", cols}, {"rows", rows}});
        return id.is_string() ? id.get<std::string>() : "";
    }
    void type(const std::string& id, const std::string& text) {
        EXPECT_EQ(ok("ssh_write", {{"id", id}, {"data", text}}), nullptr);
    }
    // Runs a line in the shell and waits for `marker` (printed by the line, written so that the
    // echo of the line itself does not hold it).
    bool run(const std::string& id, const std::string& line, const std::string& marker,
             std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        type(id, line + "\r");
        return sink->wait_for_output(id, marker, bound);
    }
};

TEST_F(Terminals, SizesIdsAndResize) {
    const auto a = spawn();
    EXPECT_EQ(a, "ssh-term-0");
    EXPECT_EQ(err("ssh_spawn_terminal", {{"connectionId", "nope"}, {"cols", nullptr}, {"rows", nullptr}}),
              "Connection not found: nope");
    const auto b = spawn(100);
    EXPECT_EQ(b, "ssh-term-1") << "a failed spawn takes no number";
    EXPECT_TRUE(run(a, "stty size; echo E''ND", "24 80\r\nEND")) << sink->output_of(a);
    EXPECT_TRUE(run(b, "stty size; echo E''ND", "24 100\r\nEND")) << "the height stays 24: " << sink->output_of(b);
    EXPECT_EQ(ok("ssh_resize", {{"id", a}, {"cols", 120}, {"rows", 40}}), nullptr);
    EXPECT_TRUE(run(a, "stty size; echo R''1", "40 120\r\nR1")) << sink->output_of(a);
    // Sizes at both ends of the range are carried as given; the terminal goes on.
    EXPECT_EQ(ok("ssh_resize", {{"id", a}, {"cols", 0}, {"rows", 0}}), nullptr);
    EXPECT_TRUE(run(a, "stty size; echo R''2", "0 0\r\nR2")) << sink->output_of(a);
    EXPECT_EQ(ok("ssh_resize", {{"id", a}, {"cols", 65535}, {"rows", 65535}}), nullptr);
    EXPECT_TRUE(run(a, "stty size; echo R''3", "65535 65535\r\nR3")) << sink->output_of(a);
    EXPECT_EQ(ok("ssh_resize", {{"id", "ssh-term-99"}, {"cols", 1}, {"rows", 1}}), nullptr);
    EXPECT_EQ(ok("ssh_write", {{"id", "ssh-term-99"}, {"data", "x"}}), nullptr);
}

TEST_F(Terminals, ExitEmitsOnePtyExitAndTheTerminalThenRefusesInput) {
    LogCapture logs;
    const auto id = spawn();
    EXPECT_TRUE(logs.has("info app_lib::ssh::terminal: SSH terminal spawned: " + id + " on connection c"))
        << logs.all();
    type(id, "exit\r");
    ASSERT_TRUE(sink->wait_exit(id));
    EXPECT_EQ(err("ssh_write", {{"id", id}, {"data", "ls\r"}}), "SSH error: Terminal write channel closed");
    EXPECT_EQ(ok("ssh_resize", {{"id", id}, {"cols", 90}, {"rows", 30}}), nullptr);
    EXPECT_EQ(ok("ssh_close_terminal", {{"id", id}}), nullptr);
    EXPECT_EQ(ok("ssh_close_terminal", {{"id", "ssh-term-77"}}), nullptr);
    EXPECT_TRUE(logs.has("info app_lib::ssh::terminal: SSH terminal exited: " + id)) << logs.all();
    EXPECT_TRUE(logs.has("info app_lib::ssh::terminal: SSH terminal closed: ssh-term-77")) << logs.all();
    // A live terminal that is closed ends after the answer, with its own single "pty-exit".
    const auto live = spawn();
    EXPECT_EQ(ok("ssh_close_terminal", {{"id", live}}), nullptr);
    ASSERT_TRUE(sink->wait_exit(live));
    EXPECT_EQ(ok("ssh_write", {{"id", live}, {"data", "x"}}), nullptr) << "a closed terminal is gone";
    // A later terminal of the same session runs to its own end: a second exit of the others,
    // from work the session still had for them, would have come before.
    const auto later = spawn();
    EXPECT_TRUE(run(later, "echo L''ATER; exit", "LATER")) << sink->output_of(later);
    ASSERT_TRUE(sink->wait_exit(later));
    EXPECT_EQ(sink->exits(id), 1u);
    EXPECT_EQ(sink->exits(live), 1u);
    for (const auto& e : sink->events()) EXPECT_NE(e.name, "port-detected");
}

TEST_F(Terminals, InputArrivesInOrderOverManyWrites) {
    const auto id = spawn();
    TempDir dir("moriv-term");
    const auto file = dir / "typed";
    // Typed ahead while the shell still reads its line, input would skip the line discipline's
    // settings for a program: the lines go once `cat` runs.
    ASSERT_TRUE(run(id, "stty -echo; echo RE''ADY; cat > '" + file.string() + "'; echo D''ONE", "READY"))
        << sink->output_of(id);
    std::string expected;
    for (int i = 0; i < 600; ++i) {
        type(id, "line " + std::to_string(i) + "\r");
        expected += "line " + std::to_string(i) + "\n";
    }
    type(id, "\x04");
    ASSERT_TRUE(sink->wait_for_output(id, "DONE")) << sink->output_of(id);
    EXPECT_EQ(read_file(file), expected);
}

// The "pty-output" events of one terminal, in order.
std::vector<std::string> outputs_of(CapturingSink& sink, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : sink.events())
        if (e.name == "pty-output" && e.payload["id"] == id) out.push_back(e.payload["data"].get<std::string>());
    return out;
}

TEST_F(Terminals, LongOutputComesInBurstsAndSplitCharactersStayWhole) {
    const auto id = spawn();
    // 200,000 times "aж": three bytes against reads of any size, so reads end inside characters.
    ASSERT_TRUE(run(id, "printf 'aж%.0s' $(seq 200000); echo; echo E''ND", "\r\nEND", std::chrono::seconds(60)));
    std::string want;
    for (int i = 0; i < 200000; ++i) want += "aж";
    const auto out = sink->output_of(id);
    EXPECT_NE(out.find(want), std::string::npos);
    EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
    std::size_t largest = 0;
    for (const auto& data : outputs_of(*sink, id)) {
        EXPECT_TRUE(platform::is_valid_utf8(data));
        // One turn's read, plus at most the three bytes of a character the turn before left open.
        EXPECT_LE(data.size(), ssh::kTerminalTurnBytes + 3);
        largest = std::max(largest, data.size());
    }
    EXPECT_GT(largest, 4096u + 3u) << "a burst of the server's 4 KiB packets goes out as one event";
}

// A character whose bytes come in two bursts (the remote side waits for a line between them) is
// held back whole, at every cut of a two- and a four-byte character.
TEST_F(Terminals, ACharacterCutBetweenBurstsArrivesWhole) {
    const auto id = spawn();
    ASSERT_TRUE(run(id, "stty -echo; echo RE''ADY", "READY"));
    struct Cut {
        const char* first;
        const char* rest;
        std::string whole;
    };
    const Cut cuts[] = {
        {"\\xd0", "\\xb6", "ж"},
        {"\\xf0", "\\x9f\\x98\\x80", "😀"},
        {"\\xf0\\x9f", "\\x98\\x80", "😀"},
        {"\\xf0\\x9f\\x98", "\\x80", "😀"},
    };
    int n = 0;
    for (const auto& cut : cuts) {
        const std::string tag = "C" + std::to_string(n++);
        SCOPED_TRACE(tag);
        const std::size_t before = outputs_of(*sink, id).size();
        ASSERT_TRUE(run(id,
                        "printf '" + tag + "<" + cut.first + "'; read x; printf '" + cut.rest + ">E''ND" + tag + "\\n'",
                        tag + "<"))
            << sink->output_of(id);
        type(id, "\r");
        ASSERT_TRUE(sink->wait_for_output(id, ">END" + tag)) << sink->output_of(id);
        std::string got;
        const auto events = outputs_of(*sink, id);
        for (std::size_t i = before; i < events.size(); ++i) {
            EXPECT_TRUE(platform::is_valid_utf8(events[i])) << i;
            got += events[i];
        }
        EXPECT_NE(got.find(tag + "<" + cut.whole + ">END" + tag), std::string::npos) << got;
        EXPECT_EQ(got.find("\xEF\xBF\xBD"), std::string::npos) << got;
    }
}

// Megabytes of mixed one- to four-byte characters, read in turns and bursts that end anywhere,
// arrive byte for byte and in order.
TEST_F(Terminals, AFileCatInATerminalArrivesWholeAndInOrder) {
    TempDir dir("moriv-term-cat");
    const char* words[] = {"line ", "ж", "€", "😀", " ", "é", "\t", "x"};
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i) {
        text += std::to_string(i) + ":";
        for (int k = 0; k < 12; ++k) text += words[(i * 7 + k * 3) % 8];
        text += "\n";
    }
    const auto file = dir / "mixed.txt";
    write_file(file, text);
    // Taken as a page that keeps up takes it: more than the window is unacknowledged otherwise.
    sink->on_emit([this](std::string_view name, const Json& payload) {
        if (name == "pty-output")
            call("ssh_ack_output", {{"id", payload["id"]},
                                    {"length", platform::utf16_length(payload["data"].get_ref<const std::string&>())}});
    });
    const auto id = spawn();
    ASSERT_TRUE(run(id, "stty -echo -opost; echo RE''ADY", "READY"));
    type(id, "printf 'S''TART>'; cat '" + file.string() + "'; printf '<E''ND'\r");
    ASSERT_TRUE(sink->wait_for_output(id, "<END", std::chrono::seconds(120)));
    const auto out = sink->output_of(id);
    const auto from = out.find("START>");
    const auto to = out.rfind("<END");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const auto got = out.substr(from + 6, to - from - 6);
    ASSERT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "first difference at byte "
                             << std::distance(text.begin(), std::mismatch(text.begin(), text.end(), got.begin()).first);
    sink->on_emit(nullptr);
}

TEST_F(Terminals, TenMegabytesInOneWriteArriveWhole) {
    const auto id = spawn();
    ASSERT_TRUE(run(id, "stty -echo -icanon; echo RE''ADY; head -c 10485760 | wc -c", "READY"));
    type(id, std::string(10 * 1024 * 1024, 'x'));
    EXPECT_TRUE(sink->wait_for_output(id, "10485760", std::chrono::seconds(120))) << sink->output_of(id).substr(0, 400);
}

// Flow control as a local terminal has it: output the page has not acknowledged holds the channel
// at the window, so the server waits; acknowledgements resume it; a page that takes every chunk
// keeps it flowing within the window; a closed terminal leaves nothing behind.
struct FlowTerminals : Terminals {
    static constexpr std::size_t kHigh = ssh::kTerminalWindowHigh;
    // A read's worth the task and the channel's callbacks may each take past the mark.
    static constexpr std::size_t kOver = 2 * ssh::kTerminalTurnBytes + 4096;
    // `yes` writes only ASCII: bytes are UTF-16 units.
    std::size_t units(const std::string& id) { return sink->output_of(id).size(); }
    void ack(const std::string& id, std::size_t length) {
        EXPECT_EQ(ok("ssh_ack_output", {{"id", id}, {"length", length}}), nullptr);
    }
    // The output total once it has stopped growing (bounded), or as soon as it has passed
    // `ceiling`: a terminal that is not held would fill the memory while we wait.
    std::size_t settled(const std::string& id, std::size_t ceiling) {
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

TEST_F(FlowTerminals, AnUnreadTerminalIsHeldAtTheWindowAndAcknowledgementsResumeIt) {
    const auto id = spawn();
    type(id, "yes\r");
    const auto held = settled(id, 16 * kHigh);
    EXPECT_GT(held, kHigh);
    EXPECT_LE(held, kHigh + kOver) << "the channel is not read past the window";
    EXPECT_EQ(ssh_unacked_output(*terminals, id), held);

    // Taken: it goes on, as far as the window again.
    ack(id, held);
    const auto more = settled(id, held + 16 * kHigh);
    EXPECT_GT(more, held + kHigh);
    EXPECT_LE(more, held + kHigh + kOver);

    // A page that takes every chunk as it comes keeps it flowing, never past the window.
    std::size_t acked = more;
    ack(id, more - held);
    std::size_t rounds = 0;
    while (acked < more + 4 * kHigh && rounds++ < 2000) {
        ASSERT_TRUE(sink->wait_for([&](const std::vector<Event>& ev) {
            std::size_t n = 0;
            for (const auto& e : ev)
                if (e.name == "pty-output" && e.payload["id"] == id) n += e.payload["data"].get<std::string>().size();
            return n > acked;
        })) << "output stopped at "
            << acked;
        auto now = units(id);
        EXPECT_LE(*ssh_unacked_output(*terminals, id), kHigh + kOver);
        ack(id, now - acked);
        acked = now;
    }
    EXPECT_GE(acked, more + 4 * kHigh);

    // Closed while held or flowing: it ends, and nothing of it is kept.
    ok("ssh_close_terminal", {{"id", id}});
    ASSERT_TRUE(sink->wait_exit(id));
    EXPECT_EQ(ssh_unacked_output(*terminals, id), std::nullopt);
    EXPECT_EQ(ok("ssh_ack_output", {{"id", id}, {"length", 10}}), nullptr) << "a late acknowledgement is ignored";
    // The connection goes on.
    const auto next = spawn();
    EXPECT_TRUE(run(next, "echo A''FTER", "AFTER"));
}

TEST_F(Terminals, ADisconnectEndsTheConnectionsTerminals) {
    const auto a = spawn();
    const auto b = spawn();
    ASSERT_TRUE(run(a, "echo U''P", "UP"));
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "c"}}), nullptr);
    EXPECT_TRUE(sink->wait_exit(a));
    EXPECT_TRUE(sink->wait_exit(b));
    EXPECT_EQ(err("ssh_write", {{"id", a}, {"data", "x"}}), "SSH error: Terminal write channel closed");
    EXPECT_EQ(err("ssh_spawn_terminal", {{"connectionId", "c"}, {"cols", nullptr}, {"rows", nullptr}}),
              "Connection not found: c");
}

// ---- the colour offer ----

// The shell sees COLORTERM where the server's AcceptEnv takes it; elsewhere the refusal of the
// offer leaves the terminal as it was.
struct AcceptsColour : Terminals {
    std::unique_ptr<Sshd> make_server() override {
        return std::make_unique<Sshd>(std::vector{key.public_line()}, "ed25519", "AcceptEnv COLORTERM\n");
    }
};

TEST_F(AcceptsColour, TheShellGetsTrueColour) {
    const auto id = spawn();
    EXPECT_EQ(id, "ssh-term-0");
    EXPECT_TRUE(run(id, "echo \"C=[$COLORTERM]\"", "C=[truecolor]")) << sink->output_of(id);
}

TEST_F(Terminals, AServerThatRefusesTheColourStillGivesTheTerminal) {
    const auto id = spawn();
    EXPECT_EQ(id, "ssh-term-0");
    EXPECT_TRUE(run(id, "echo \"C=[$COLORTERM]\"", "C=[]")) << sink->output_of(id);
}

// ---- refusals ----

struct NoTty : Terminals {
    std::unique_ptr<Sshd> make_server() override {
        return std::make_unique<Sshd>(std::vector{key.public_line()}, "ed25519", "PermitTTY no\n");
    }
};

TEST_F(NoTty, ARefusedTerminalRequestIsAFailureAndTakesNoNumber) {
    EXPECT_EQ(err("ssh_spawn_terminal", {{"connectionId", "c"}, {"cols", nullptr}, {"rows", nullptr}}),
              "SSH error: Request PTY: refused");
    EXPECT_TRUE(terminals->inner().lock().value()->terminals.empty());
    EXPECT_EQ(terminals->inner().lock().value()->next_id, 0u);
}

struct ShellRefused : SshTest {};

TEST_F(ShellRefused, AShellTheServerRefusesIsAFailure) {
    PasswordServer server(PasswordServer::Options{.accept_pty = true});
    trust(server.known_hosts_line());
    ok("ssh_connect",
       {{"config", config("p", server.port(), "password", std::nullopt, "learner")}, {"password", "correct horse"}});
    EXPECT_EQ(err("ssh_spawn_terminal", {{"connectionId", "p"}, {"cols", nullptr}, {"rows", nullptr}}),
              "SSH error: Request shell: refused");
    ok("ssh_disconnect", {{"connectionId", "p"}});
}

}  // namespace
}  // namespace moriv::test
