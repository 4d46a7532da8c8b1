// Remote terminals on a real sshd: sizes, ids, input order, output in pieces, split characters,
// the one "pty-exit", and the ends that come from the server or from a disconnect.
#include <thread>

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

TEST_F(Terminals, LongOutputComesInSeveralEventsAndSplitCharactersStayWhole) {
    const auto id = spawn();
    // 10,000 times "aж": three bytes against 4096-byte reads, so reads end inside characters.
    ASSERT_TRUE(run(id, "printf 'aж%.0s' $(seq 10000); echo; echo E''ND", "\r\nEND"));
    std::string want;
    for (int i = 0; i < 10000; ++i) want += "aж";
    const auto out = sink->output_of(id);
    EXPECT_NE(out.find(want), std::string::npos);
    EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
    std::size_t pieces = 0;
    for (const auto& e : sink->events()) {
        if (e.name != "pty-output" || e.payload["id"] != id) continue;
        ++pieces;
        // One read of 4096 bytes, plus at most the three bytes of a character the read before left open.
        EXPECT_LE(e.payload["data"].get<std::string>().size(), 4096u + 3u);
    }
    EXPECT_GE(pieces, 8u) << "30,000 bytes need at least eight reads";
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
    static constexpr std::size_t kOver = 2 * 64 * 1024 + 4096;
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
