// The file commands with a connection id, over SFTP to a real sshd, and the SFTP session's own
// failures: no subsystem, a server that never answers, limits and odd files.
#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "ssh/channels.hpp"
#include "ssh/sftp.hpp"

namespace moriv::test {
namespace {

// The sshd runs on this machine, so the same folder is reached two ways: through the commands on
// connection "c", and directly with the local file helpers. Each test changes one side and checks
// the other, which shows what really lies on the disk and not just what SFTP reports.
struct RemoteFiles : Connected {
    TempDir dir{"moriv-remote"};
    void SetUp() override {
        Connected::SetUp();
        states->manage(std::make_shared<WatcherState>());
        register_filesystem_commands(*registry);
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    // A failed call becomes JSON null here. Comparing it with an expected text then fails as a
    // plain mismatch, and null stays distinct from the empty string that an empty file gives.
    Json read(const std::string& path) {
        return call("read_file", {{"path", path}, {"connectionId", "c"}}).value_or(nullptr);
    }
    std::string read_err(const std::string& path) { return err("read_file", {{"path", path}, {"connectionId", "c"}}); }
    // Returns the whole answer, not just success, because some tests compare the error text.
    Answer write(const std::string& path, const std::string& content) {
        return call("write_file", {{"path", path}, {"content", content}, {"connectionId", "c"}});
    }
};

// Names that break when a path passes through a shell unquoted: a space, both kinds of quote,
// bytes outside ASCII, and characters a shell would expand.
const char* const kAwkward[] = {"a b.txt", "it's \"quoted\".txt", "Привет мир.md", "$HOME `x`.sh"};

TEST_F(RemoteFiles, ListReadAndWriteNamesWithSpacesQuotesAndCyrillic) {
    // The content carries the file's own name, so a read that reached another file would show.
    for (const char* n : kAwkward) write_file(dir / n, std::string("content of ") + n);
    fs::create_directories(dir / "папка с пробелом");
    fs::create_directories(dir / "node_modules");
    write_file(dir / ".hidden", "x");
    auto list = ok("read_dir", {{"path", dir.path().string()}, {"connectionId", "c"}});
    // Filled in the order received and never sorted, so the comparison below also checks the
    // order. Among the files '$' (0x24) comes before 'a' (0x61), then 'i' (0x69), then the first
    // UTF-8 byte of the Cyrillic name (0xD0).
    std::vector<std::string> names;
    for (const auto& e : list) {
        names.push_back(e["name"]);
        EXPECT_EQ(e["path"], at(e["name"].get<std::string>()));
        EXPECT_EQ(e["isDir"], e["name"] == "папка с пробелом") << e.dump();
    }
    // Folders first, then bytes order; dot-names and tool folders left out.
    EXPECT_EQ(names, (std::vector<std::string>{"папка с пробелом", "$HOME `x`.sh", "a b.txt", "it's \"quoted\".txt",
                                               "Привет мир.md"}));
    // A slash at the end of the path must change nothing. The entries' "path" fields are compared
    // too, so a doubled slash in them would fail here.
    EXPECT_EQ(ok("read_dir", {{"path", dir.path().string() + "/"}, {"connectionId", "c"}}), list);

    for (const char* n : kAwkward) EXPECT_EQ(read(at(n)), std::string("content of ") + n);
    // Nothing exists under this name yet, so the first write has to create the file; the second
    // one replaces existing content with nothing.
    const std::string fresh = at("новый 'файл'.txt");
    ASSERT_TRUE(write(fresh, "привет\n"));
    EXPECT_EQ(read_file(fresh), "привет\n");
    ASSERT_TRUE(write(fresh, ""));
    EXPECT_EQ(read_file(fresh), "") << "the empty text leaves an empty file";
    // Must be an empty string: a failed read would give null and not match.
    EXPECT_EQ(read(fresh), "");
}

TEST_F(RemoteFiles, AWriteReplacesTheFileWholeAndKeepsItsMode) {
    const auto target = dir / "script.sh";
    // Mode 0750 is not what a newly created file normally gets, so a replacement that forgot to
    // carry the mode over would be noticed at the stat below.
    write_file(target, std::string(5000, 'o'), fs::perms(0750));
    std::string big;
    // The text comes to 208,890 bytes: 20,000 lines with 6 fixed characters each, plus 88,890
    // digits.
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";  // several SFTP writes
    ASSERT_TRUE(write(target.string(), big));
    EXPECT_EQ(read_file(target), big);
    // From 208,890 bytes down to 3: overwriting in place without cutting the file would leave the
    // old tail behind "abc".
    ASSERT_TRUE(write(target.string(), "abc"));
    EXPECT_EQ(read_file(target), "abc") << "a shorter text leaves exactly its bytes";
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    // Two replacements have happened by now, and both had to keep the mode.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"script.sh"}) << "no temporary file stays behind";

    // A folder the server cannot write into: the upload fails and the file is as it was.
    if (::geteuid() != 0) {
        // Mode 0555 takes away the right to create entries in the folder. Root is not bound by
        // these bits, so the write would succeed for it and the check is left out.
        fs::permissions(dir.path(), fs::perms(0555));
        EXPECT_FALSE(write(target.string(), "lost"));
        // Write permission is restored before going on, since removing the folder's entries needs
        // it as well.
        fs::permissions(dir.path(), fs::perms(0755));
        EXPECT_EQ(read_file(target), "abc");
    }
    auto missing = at("missing/f.txt");
    // The error names the step and the path as the caller gave it. The missing parent is not
    // created on the way, as the next check shows.
    EXPECT_EQ(call("write_file", {{"path", missing}, {"content", "x"}, {"connectionId", "c"}}).error(),
              "SFTP error: Create " + missing + ": No such file");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(RemoteFiles, LimitsAndOddFiles) {
    // The limit is inclusive: 1,048,576 bytes are read, one byte more is refused.
    write_file(dir / "max", std::string(1'048'576, 'm'));
    write_file(dir / "over", std::string(1'048'577, 'o'));
    // The byte 0xff cannot occur in valid UTF-8, so one byte is enough for the refusal.
    write_file(dir / "bad", "\xff");
    EXPECT_EQ(read(at("max")).get<std::string>().size(), 1'048'576u);
    EXPECT_EQ(read_err(at("over")), "File too large (>1MB)");
    EXPECT_EQ(read_err(at("bad")), "File is not valid UTF-8");
    // The command asks for the file's attributes before it opens anything, so a missing file fails
    // at "Stat". The session's own read, used directly in later tests, reports "open" for the same
    // case.
    EXPECT_EQ(read_err(at("none")), "SFTP error: Stat " + at("none") + ": No such file");
    EXPECT_EQ(err("read_dir", {{"path", at("none")}, {"connectionId", "c"}}),
              "SFTP error: Read dir " + at("none") + ": No such file");
    // A FIFO would block the server's open: it is refused at once.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_err(at("fifo")), "Not found: Not a file: " + at("fifo"));
    EXPECT_EQ(read_err(dir.path().string()), "Not found: Not a file: " + dir.path().string());

    // Without a size from the server the read itself stops one byte past the limit.
    auto session = open_sftp_session(*ssh, "c");
    ASSERT_TRUE(session) << session.error().display();
    auto some = (*session)->read(at("over"), 10);
    ASSERT_TRUE(some) << some.error();
    EXPECT_EQ(*some, std::string(11, 'o'));

    // An empty id is still looked up as a connection; the call does not fall back to the local
    // filesystem.
    EXPECT_EQ(err("read_file", {{"path", "/"}, {"connectionId", ""}}), "Connection not found: ");
}

TEST_F(RemoteFiles, StatTellsSizeAndSecondsOrThatNothingIsThere) {
    write_file(dir / "f", "remote");
    // The access time is left alone and the modification time is set half a second past a whole
    // one. The protocol version OpenSSH speaks carries whole seconds, so the half is lost and
    // modifiedNsec is 0.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("f").c_str(), times, 0), 0);
    auto stat = [&](const std::string& path) { return ok("stat_file", {{"path", path}, {"connectionId", "c"}}); };
    EXPECT_EQ(stat(at("f")),
              (Json{{"exists", true}, {"modifiedNsec", 0}, {"modifiedSec", 1'700'000'000}, {"size", 6}}));
    write_file(dir / "f", "longer text");
    EXPECT_EQ(stat(at("f"))["size"], 11);
    // The rewrite moved the modification time from the fixed past value to the present.
    EXPECT_NE(stat(at("f"))["modifiedSec"], 1'700'000'000);

    fs::create_directory(dir / "sub");
    // A folder gets the same answer as a missing path: exists is false and the numbers are zero.
    // None of these is an error, unlike the unknown connection id below.
    const Json nothing = {{"exists", false}, {"modifiedNsec", 0}, {"modifiedSec", 0}, {"size", 0}};
    for (const char* rel : {"missing", "sub", "missing/deeper"}) EXPECT_EQ(stat(at(rel)), nothing) << rel;
    EXPECT_EQ(err("stat_file", {{"path", at("f")}, {"connectionId", "c9"}}), "Connection not found: c9");
}

TEST_F(RemoteFiles, TwoSessionsAtOnceOnOneConnection) {
    write_file(dir / "f", "shared");
    auto a = open_sftp_session(*ssh, "c");
    auto b = open_sftp_session(*ssh, "c");
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)->read(at("f"), 100).value_or("?"), "shared");
    // Resets the session pointer held inside the result, so this session ends while the other one
    // and the connection live on.
    a->reset();
    EXPECT_EQ((*b)->read(at("f"), 100).value_or("?"), "shared") << "the end of one leaves the other";
}

TEST_F(RemoteFiles, LargeFilesGoBothWaysWholeAndInOrder) {
    // More pieces than are out at once, with a last piece shorter than the others.
    std::string text;
    // The lines are numbered so that pieces joined in the wrong order give a different text;
    // repeated filler would hide that. The loop stops just past 5 MiB.
    for (int i = 0; text.size() < (5u << 20); ++i) text += "piece " + std::to_string(i) + "\n";
    auto session = open_sftp_session(*ssh, "c");
    ASSERT_TRUE(session) << session.error().display();
    const auto path = at("large.txt");
    auto written = (*session)->replace(path, text, std::nullopt);
    ASSERT_TRUE(written) << written.error().step << ": " << written.error().text;
    EXPECT_EQ(read_file(path), text);
    // The limit of 8 MiB lies above the file's size, so it is the end of the file that stops this
    // read.
    auto back = (*session)->read(path, 8u << 20);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, text);
    // Here the limit cuts inside a piece: 100,001 bytes are three pieces of 32,768 and 1,697 bytes
    // of a fourth.
    auto head = (*session)->read(path, 100'000);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(*head, text.substr(0, 100'001)) << "one byte past the limit, as with a short read";
    // Sizes around the piece size, the empty file included.
    for (std::size_t n : {0u, 1u, 32767u, 32768u, 32769u, 65536u}) {
        // One file is rewritten for each size. 32768 fills one piece exactly, 32769 leaves one
        // byte for a second, and 65536 fills two, so the end of the file falls on a piece boundary
        // as well as beside it.
        write_file(dir / "sized", text.substr(0, n));
        auto got = (*session)->read(at("sized"), 1u << 20);
        ASSERT_TRUE(got) << n << ": " << got.error();
        EXPECT_EQ(*got, text.substr(0, n)) << n;
    }
}

// ---- the connection's one SFTP channel ----

// The server runs a program of its own for each SFTP channel: its processes tell the channels.
struct OneChannel : RemoteFiles {
    // Names an external program as the subsystem, not the server built into sshd, so that a
    // channel appears as a process that can be listed.
    std::unique_ptr<Sshd> make_server() override {
        return std::make_unique<Sshd>(std::vector{key.public_line()}, "ed25519",
                                      "Subsystem sftp /usr/lib/openssh/sftp-server\n", false);
    }
    // Tests compare these process ids and not just their number: a channel that was closed and
    // opened again would still count as one, but under another id.
    std::vector<pid_t> channels() const { return server->running("sftp-server"); }
};

TEST_F(OneChannel, CallsAtOnceShareTheChannelAndEachGetsItsOwnAnswers) {
    write_file(dir / "first", "first");
    // This read opens the channel; its process id is then the reference for the end of the test.
    EXPECT_EQ(read(at("first")), "first");
    const auto one = channels();
    ASSERT_EQ(one.size(), 1u);

    // Readers, writers and calls that fail, at once: each answer is its own call's, whole.
    constexpr int kCallers = 6;
    // Each round makes three calls, so 6 callers with 4 rounds make 72 calls on the one channel.
    constexpr int kRounds = 4;
    std::vector<std::string> texts;
    for (int i = 0; i < kCallers; ++i) {
        // Each line names its caller and its offset, so a piece that went to the wrong call, or to
        // the wrong place, changes the text. At 300,000 bytes a file takes many pieces.
        std::string t;
        while (t.size() < 300'000) t += "caller " + std::to_string(i) + " line " + std::to_string(t.size()) + "\n";
        texts.push_back(t);
        write_file(dir / ("in-" + std::to_string(i)), t);
    }
    // One slot for each thread, sized before the threads start: no thread touches another's slot
    // and the outer vector never grows, so no lock is needed.
    std::vector<std::vector<std::string>> wrong(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs; the rest is shared by reference and outlives the threads, which are joined below.
        callers.emplace_back([&, i] {
            const auto in = at("in-" + std::to_string(i)), out = at("out-" + std::to_string(i));
            const auto none = at("none-" + std::to_string(i));
            for (int r = 0; r < kRounds; ++r) {
                if (auto got = call("read_file", {{"path", in}, {"connectionId", "c"}}); !got || *got != texts[i])
                    wrong[i].push_back("read " + (got ? got->dump().substr(0, 60) : got.error()));
                if (auto e = call("read_file", {{"path", none}, {"connectionId", "c"}});
                    e || e.error() != "SFTP error: Stat " + none + ": No such file")
                    wrong[i].push_back("missing " + (e ? e->dump().substr(0, 60) : e.error()));
                // The text rotates with the round: caller 5 writes text 5, then 0, 1 and 2. A
                // write that reported success but did nothing would leave the previous round's
                // text and be caught.
                if (auto w = write(out, texts[(i + r) % kCallers]); !w) wrong[i].push_back("write " + w.error());
                else if (read_file(out) != texts[(i + r) % kCallers]) wrong[i].push_back("written otherwise");
            }
        });
    }
    // The slots are read only after every thread has ended.
    for (auto& t : callers) t.join();
    for (int i = 0; i < kCallers; ++i) EXPECT_EQ(wrong[i], std::vector<std::string>{}) << "caller " << i;
    EXPECT_EQ(channels(), one) << "one channel served every call";
}

TEST_F(OneChannel, FailedCallsLeaveTheChannelUsable) {
    write_file(dir / "f", "still here");
    EXPECT_EQ(read(at("f")), "still here");
    const auto one = channels();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(read_err(at("none")), "SFTP error: Stat " + at("none") + ": No such file");
    auto missing = at("missing/f.txt");
    EXPECT_EQ(write(missing, "x").error(), "SFTP error: Create " + missing + ": No such file");
    EXPECT_EQ(err("read_dir", {{"path", at("none")}, {"connectionId", "c"}}),
              "SFTP error: Read dir " + at("none") + ": No such file");
    // A read that fails with its requests out: their answers stay with it.
    auto session = open_sftp_session(*ssh, "c");
    ASSERT_TRUE(session) << session.error().display();
    fs::create_directories(dir / "sub");
    // The session's read does not refuse a folder beforehand as the command does. The open
    // succeeds and the reading fails, hence the "read: " prefix that is checked below.
    auto folder = (*session)->read(at("sub"), 1u << 20);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().rfind("read: ", 0), 0u) << folder.error();
    // The same session again: an answer left over from the failed read must not be taken for this
    // one's.
    EXPECT_EQ((*session)->read(at("f"), 100).value_or("?"), "still here");

    EXPECT_EQ(read(at("f")), "still here");
    ASSERT_TRUE(write(at("f"), "changed"));
    EXPECT_EQ(read_file(dir / "f"), "changed");
    EXPECT_EQ(channels(), one) << "the failures did not cost the channel";
}

TEST_F(OneChannel, AChannelTheServerClosedIsOpenedAgainByTheNextCall) {
    write_file(dir / "f", "before");
    EXPECT_EQ(read(at("f")), "before");
    const auto first = channels();
    ASSERT_EQ(first.size(), 1u);
    for (int round = 0; round < 2; ++round) {
        // Round 0 calls at once, whether or not the close has arrived; round 1 after the server
        // has reaped the program, so the close is on its way or here.
        const auto gone = channels();
        ASSERT_EQ(gone.size(), 1u);
        // SIGKILL gives the program no chance to finish in an orderly way; the client learns of it
        // only through the channel closing.
        ASSERT_EQ(::kill(gone[0], SIGKILL), 0);
        if (round == 1) {
            ASSERT_TRUE(eventually([&] { return channels().empty(); }));
        }
        // The first call after the loss has to succeed by itself, with no error reaching the
        // caller.
        EXPECT_EQ(read(at("f")), "before") << round;
        ASSERT_TRUE(write(at("f"), "after " + std::to_string(round))) << round;
        EXPECT_EQ(read_file(dir / "f"), "after " + std::to_string(round));
        // Puts back the content that the next round's read expects.
        write_file(dir / "f", "before");
        auto now = channels();
        ASSERT_EQ(now.size(), 1u) << round;
        // Exactly one program runs, and not the one that was killed: the calls after the loss
        // share a single new channel.
        EXPECT_NE(now[0], gone[0]);
    }
    // Only the channel was lost; the connection under it was never down.
    EXPECT_EQ(ok("ssh_connection_status", {{"connectionId", "c"}})["status"], "connected");
}

// ---- a transport that can hold the server's answers back ----

struct RelayedFiles : Connected {
    TempDir dir{"moriv-remote"};
    std::unique_ptr<Relay> relay;
    std::unique_ptr<SftpSession> session;
    void SetUp() override {
        Connected::SetUp();
        // The relay stands between the client and the sshd and can hold the server's answers or
        // cut the line, so a test can act at a chosen point of a transfer.
        relay = std::make_unique<Relay>(server->port());
        auto pub = server->host_key().public_line();
        // The client sees the relay's port, so the host key has to be known under that address, in
        // the bracketed form for ports other than 22. Cutting at the last space drops the comment
        // and leaves the key's type and data.
        trust("[127.0.0.1]:" + std::to_string(relay->port()) + " " + pub.substr(0, pub.rfind(' ')));
        ok("ssh_connect", {{"config", config("r", relay->port(), "key", key.path.string())}});
        auto s = open_sftp_session(*ssh, "r");
        ASSERT_TRUE(s) << s.error().display();
        session = std::move(*s);
    }
    // Goes from the inside out: the session, then its connection "r", then the base. The
    // disconnect's result is ignored, because one test has already cut that connection.
    void TearDown() override {
        session.reset();
        call("ssh_disconnect", {{"connectionId", "r"}});
        Connected::TearDown();
    }
};

TEST_F(RelayedFiles, AFileThatShrinksWhileItIsReadFailsInsteadOfAnsweringLess) {
    const auto path = dir / "shrinking";
    write_file(path, std::string(16u << 20, 's'));
    // The answers stop after about a MiB: the server has read no more than what was asked by then.
    relay->hold_replies_after(1u << 20);
    // The read blocks until the answers are released, so it runs on a thread of its own while the
    // test changes the file.
    auto reading = std::async(std::launch::async, [&] { return session->read(path.string(), 32u << 20); });
    ASSERT_TRUE(eventually([&] { return relay->held(); }));
    // Cuts the file from 16 MiB to 8 MiB while the read waits at about 1 MiB, so the read is
    // certain to meet an end that was not there when it began. Answering with the 8 MiB would pass
    // off a part as the whole.
    fs::resize_file(path, 8u << 20);
    relay->release();
    auto got = reading.get();
    ASSERT_FALSE(got) << "answered " << got->size() << " bytes";
    EXPECT_EQ(got.error(), "read: the file changed while it was read");
}

TEST_F(RelayedFiles, AnotherCallGetsItsAnswerWhileAReadIsUnderWay) {
    const auto path = dir / "long";
    std::string text;
    for (int i = 0; text.size() < (4u << 20); ++i) text += "row " + std::to_string(i) + "\n";
    write_file(path, text);
    write_file(dir / "short", "short");
    relay->hold_replies_after(1u << 20);
    auto reading = std::async(std::launch::async, [&] { return session->read(path.string(), 8u << 20); });
    ASSERT_TRUE(eventually([&] { return relay->held(); }));
    // The other calls' requests go out while the read's answers are held back; their answers
    // come between the read's pieces.
    auto sent = relay->client_reads();
    auto other = std::async(std::launch::async, [&] { return session->read((dir / "short").string(), 100); });
    // A growing count shows that the request has left the client although the first read is still
    // unanswered. Without this wait the release could come first and the calls would not overlap.
    EXPECT_TRUE(eventually([&] { return relay->client_reads() > sent; }));
    sent = relay->client_reads();
    auto failing = std::async(std::launch::async, [&] { return session->read((dir / "none").string(), 100); });
    EXPECT_TRUE(eventually([&] { return relay->client_reads() > sent; }));
    relay->release();
    auto got = reading.get();
    ASSERT_TRUE(got) << got.error();
    // Compares inside EXPECT_TRUE so that a failure prints the size and not 4 MiB of text.
    EXPECT_TRUE(*got == text) << "answered " << got->size() << " bytes";
    EXPECT_EQ(other.get().value_or("?"), "short");
    auto none = failing.get();
    ASSERT_FALSE(none);
    // An error has to find its own call too, not only data.
    EXPECT_EQ(none.error(), "open: No such file");
}

TEST_F(RelayedFiles, AConnectionThatDropsMidFileFailsTheReadAndLeavesTheFile) {
    const auto path = dir / "whole";
    const std::string before(4u << 20, 'w');
    write_file(path, before);
    relay->hold_replies_after(1u << 20);
    auto reading = std::async(std::launch::async, [&] { return session->read(path.string(), 8u << 20); });
    ASSERT_TRUE(eventually([&] { return relay->held(); }));
    // The read has part of the file and waits for more; the cut must end it with an error, neither
    // leaving it waiting nor handing back the part.
    relay->cut();
    auto got = reading.get();
    ASSERT_FALSE(got) << "answered " << got->size() << " bytes";
    EXPECT_EQ(got.error().rfind("read: ", 0), 0u) << got.error();

    // The same session, now without a connection. The new text is as long as the old one, so it
    // takes the comparison of contents below to show that nothing was replaced.
    auto written = session->replace(path.string(), std::string(4u << 20, 'n'), std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_EQ(read_file(path), before) << "the file is as it was";
}

// ---- servers without a working SFTP ----

struct NoSftp : Connected {
    // An empty extra configuration: this server offers no SFTP subsystem, so the request for it is
    // refused while everything else works.
    std::unique_ptr<Sshd> make_server() override {
        return std::make_unique<Sshd>(std::vector{key.public_line()}, "ed25519", "", false);
    }
};

TEST_F(NoSftp, TheRefusedSubsystemFailsAndTheConnectionGoesOn) {
    register_filesystem_commands(*registry);
    EXPECT_EQ(err("read_dir", {{"path", "/"}, {"connectionId", "c"}}), "SFTP error: Request SFTP subsystem: refused");
    EXPECT_EQ(ok("ssh_connection_status", {{"connectionId", "c"}})["status"], "connected");
    auto id = ok("ssh_spawn_terminal", {{"connectionId", "c"}, {"cols", nullptr}, {"rows", nullptr}});
    ASSERT_TRUE(id.is_string());
    // The terminal echoes what is typed, and the echo contains ST''ILL. The shell drops the empty
    // quotes, so "STILL" can come only from the command having run.
    ok("ssh_write", {{"id", id}, {"data", "echo ST''ILL\r"}});
    EXPECT_TRUE(sink->wait_for_output(id, "STILL"));
}

struct MuteSftp : SshTest {
    // This server accepts the connection but leaves the subsystem unanswered, so it is the
    // client's own time bound that has to end the wait.
    PasswordServer server{PasswordServer::Options{.mute_subsystem = true}};
    void SetUp() override {
        SshTest::SetUp();
        register_filesystem_commands(*registry);
        trust(server.known_hosts_line());
        ok("ssh_connect", {{"config", config("m", server.port(), "password", std::nullopt, "learner")},
                           {"password", "correct horse"}});
    }
    void TearDown() override { call("ssh_disconnect", {{"connectionId", "m"}}); }
};

TEST_F(MuteSftp, AVersionExchangeThatNeverAnswersEndsAtTheBound) {
    // A short bound passed by the caller keeps this half of the test quick; the command below
    // takes no such argument.
    auto s = open_sftp_session(*ssh, "m", std::chrono::milliseconds(300));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), "SFTP error: Init SFTP session: timed out");
    // The command's own bound is ten seconds.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(err("read_dir", {{"path", "/"}, {"connectionId", "m"}}), "SFTP error: Init SFTP session: timed out");
    // Only the lower bound is checked: the command must not give up early, and a slow machine may
    // take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(ok("ssh_connection_status", {{"connectionId", "m"}})["status"], "connected");
}

}  // namespace
}  // namespace moriv::test
