// Reading, writing and statistics at their edges: which check comes first, things on disk that are
// neither files nor folders, and folders that cannot be read.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "support/file_commands.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

struct Edges : CommandFixture {
    TempDir dir;
    std::string at(const std::string& rel) const { return (dir / rel).string(); }
    // A null connectionId means the local disk, as does leaving the key out, which other calls in
    // these tests do.
    Json stats(const std::string& path) { return ok("get_project_stats", {{"path", path}, {"connectionId", nullptr}}); }
};

// The limit is 1,048,576 bytes, inclusive, and the size is judged before the text. 1,048,575
// letters plus a two-byte one make 1,048,577 bytes: too large, though the text is valid. The same
// letters plus a lone \xD0 make exactly 1,048,576: the size passes, and the unfinished letter is
// then refused as invalid UTF-8.
TEST_F(Edges, ReadChecksTheKindThenTheSizeThenTheText) {
    const std::string two_byte = "\xD0\xB6";  // ж
    struct Case {
        std::string what;
        std::string bytes;
        std::string error;  // "" = read whole
    } cases[] = {
        {"the limit filled with two-byte letters",
         [&] {
             // The limit is even, so adding two bytes at a time lands on it exactly, after 524,288
             // letters.
             std::string s;
             while (s.size() < 1'048'576) s += two_byte;
             return s;
         }(),
         ""},
        {"a letter that crosses the limit", std::string(1'048'575, 'a') + two_byte, "File too large (>1MB)"},
        {"too large wins over invalid text", std::string(1'048'577, '\xff'), "File too large (>1MB)"},
        {"a letter cut at the limit", std::string(1'048'575, 'a') + "\xD0",
         "IO error: stream did not contain valid UTF-8"},
        {"NUL bytes are text", std::string("a\0b", 3), ""},
    };
    for (const auto& c : cases) {
        // The cases share one file; write_bytes truncates it, so a short case keeps nothing of a
        // longer one before it.
        write_bytes(dir / "f", c.bytes);
        auto a = call("read_file", {{"path", at("f")}, {"connectionId", nullptr}});
        if (c.error.empty()) {
            ASSERT_TRUE(a.has_value()) << c.what << ": " << a.error();
            EXPECT_EQ(a->get<std::string>(), c.bytes) << c.what;
        } else {
            ASSERT_FALSE(a.has_value()) << c.what;
            EXPECT_EQ(a.error(), c.error) << c.what;
        }
    }
}

TEST_F(Edges, WriteHasNoLimitOfItsOwn) {
    // 3,145,729 bytes, about three times what read_file accepts: a file can be written that the
    // same set of commands then refuses to read back.
    std::string big(3 * 1'048'576 + 1, 'w');
    EXPECT_EQ(ok("write_file", {{"path", at("big.txt")}, {"content", big}}), Json());
    EXPECT_EQ(read_bytes(dir / "big.txt"), big);
    EXPECT_EQ(err("read_file", {{"path", at("big.txt")}}), "File too large (>1MB)");
}

TEST_F(Edges, WhatIsNeitherFileNorFolderIsNotRead) {
    // A FIFO would block a reader for ever; a device never ends.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // Nobody opens the pipe for writing, so a read_file that opened it in the ordinary blocking
    // way would hang here. The kind has to be settled before any such open.
    for (const std::string& path : {at("pipe"), std::string("/dev/null"), std::string("/dev/zero")})
        EXPECT_EQ(err("read_file", {{"path", path}}), "Not found: Not a file: " + path);
    EXPECT_EQ(err("read_dir", {{"path", at("pipe")}}), "Not found: Not a directory: " + at("pipe"));
    EXPECT_EQ(err("get_project_stats", {{"path", at("pipe")}}), "Not found: Not a directory: " + at("pipe"));
}

TEST_F(Edges, WhatIsNeitherFileNorFolderIsNotWritten) {
    // A FIFO without a reader would hold a worker for ever; devices and sockets are no one's text.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = at("sock");
    // The path and its closing NUL must both fit into sun_path, hence strictly less; a very long
    // temporary folder name stops the test here, before the memcpy.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    // Binding is what creates the socket's entry on disk; the descriptor is not used for traffic.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kind check has to follow links, yet the message must name the path that was asked for
    // and not the pipe behind it.
    fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
    for (const std::string& path : {at("pipe"), at("link-to-pipe"), sock_path, std::string("/dev/null")}) {
        // The write runs on its own thread so that a blocked one shows up as a timeout, not as a
        // test run that stops for good.
        auto answer =
            std::async(std::launch::async, [&] { return call("write_file", {{"path", path}, {"content", "x"}}); });
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let the stuck writer go before failing.
            int reader = ::open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
            // The future of std::async waits for its task when destroyed, so the writer must be
            // released before the loop goes on. Opening the read end without blocking does that,
            // and it stays open until the writer is done, because writing to a pipe with no reader
            // raises SIGPIPE.
            answer.wait();
            ::close(reader);
            ADD_FAILURE() << path << ": the write did not answer";
            continue;
        }
        auto a = answer.get();
        ASSERT_FALSE(a.has_value()) << path;
        EXPECT_EQ(a.error(), "Not found: Not a file: " + path);
    }
    ::close(sock);
    // A write that put a new file in the pipe's place would have left a regular file here.
    EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
}

// A path ending in a slash or a dot names a folder, so there is no file to write. For "plain/x/y"
// the parent "plain/x" lies below a regular file and therefore cannot exist.
TEST_F(Edges, WriteToAPathThatIsNotAFolderOrIsADot) {
    write_bytes(dir / "plain", "x");
    fs::create_directory(dir / "sub");
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {at("sub/."), "IO error: Is a directory (os error 21)"},
        {at("sub/.."), "IO error: Is a directory (os error 21)"},
        {at("plain/x/y"), "Not found: Parent directory does not exist: " + at("plain/x")},
        {at("sub/"), "IO error: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) EXPECT_EQ(err("write_file", {{"path", c.path}, {"content", "x"}}), c.error) << c.path;
    // Refused writes must leave no trace: the old content stands, and no half-made file stays
    // behind in the folder.
    EXPECT_EQ(read_bytes(dir / "plain"), "x");
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

TEST_F(Edges, StatisticsCountWhatIsNeitherFileNorFolderAsAFile) {
    write_bytes(dir / "a.txt", "12345");
    ASSERT_EQ(::mkfifo(at("events.fifo").c_str(), 0600), 0);
    Json s = stats(dir.str());
    EXPECT_EQ(s["totalFiles"], 2);
    // All five bytes come from a.txt; the pipe adds one to the file count and nothing to the size.
    EXPECT_EQ(s["totalSizeBytes"], 5);
    // Collected into a map so that the comparison does not depend on the order of the list.
    std::map<std::string, int> ext;
    for (const auto& e : s["extensions"]) ext[e["ext"]] = e["count"];
    EXPECT_EQ(ext, (std::map<std::string, int>{{"txt", 1}, {"fifo", 1}}));
}

TEST_F(Edges, StatisticsOfNamesThatAreNotText) {
    write_bytes(dir / std::string("bad\xff"
                                  ".rs"),
                "x");  // the name is not text; its extension is
    write_bytes(dir / std::string("good.\xfe"
                                  "x"),
                "yy");  // the extension is not text
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the "f"
    // of "folder" would be read as part of \xff.
    write_bytes(dir / std::string("\xff"
                                  "folder/inner.rs"),
                "z");
    Json s = stats(dir.str());
    EXPECT_EQ(s["totalFiles"], 3);
    EXPECT_EQ(s["totalDirs"], 1);
    // 1 + 2 + 1 bytes. All three files count in the totals, but the one whose extension is not
    // text appears under no extension, which leaves the two "rs" files.
    EXPECT_EQ(s["totalSizeBytes"], 4);
    EXPECT_EQ(s["extensions"], Json::parse(R"([{"count":2,"ext":"rs"}])"));
    // dump() throws on strings that are not UTF-8, so this shows that no raw name bytes got into
    // the answer.
    EXPECT_NO_THROW((void)s.dump());
}

TEST_F(Edges, StatisticsOfFoldersThatCannotBeRead) {
    write_bytes(dir / "root/seen.md", "abc");
    write_bytes(dir / "root/locked/hidden.rs", "secret");
    write_bytes(dir / "closed/inside.txt", "x");
    // Access is taken away only after the files are in place, since an ordinary user could not
    // create them afterwards.
    fs::permissions(dir / "root/locked", fs::perms::none);
    fs::permissions(dir / "closed", fs::perms::none);
    std::string root = at("root"), closed = at("closed");
    // Permission bits do not hold root back, hence the wrapper. The callback reports through its
    // result: an empty string means success, other text says which check failed.
    EXPECT_EQ(without_privileges({dir / "root", dir / "root/seen.md", dir / "root/locked", dir / "closed"},
                                 [&]() -> std::string {
                                     // A sub-folder that cannot be read still counts as one folder.
                                     Json s = stats(root);
                                     // Only seen.md with its 3 bytes is counted; hidden.rs lies
                                     // behind the locked folder and adds nothing.
                                     if (s["totalDirs"] != 1 || s["totalFiles"] != 1 || s["totalSizeBytes"] != 3)
                                         return "sub-folder: " + s.dump();
                                     // A root that cannot be read gives the all-zero record.
                                     Json z = stats(closed);
                                     if (z["totalDirs"] != 0 || z["totalFiles"] != 0 || !z["extensions"].empty())
                                         return "root: " + z.dump();
                                     return "";
                                 }),
              "");
}

TEST_F(Edges, TheLimitHoldsForFilesThatReportNoSize) {
    // /proc files are regular files of size 0 whatever they hold.
    std::string version = read_bytes("/proc/version");
    ASSERT_FALSE(version.empty());
    // A size of 0 must be taken neither as an empty file nor as proof that the limit is kept: the
    // content has to be read and its bytes counted on the way.
    EXPECT_EQ(ok("read_file", {{"path", "/proc/version"}}), version);

    std::string symbols = read_bytes("/proc/kallsyms");
    if (symbols.size() <= 1'048'576) GTEST_SKIP() << "no kernel symbol list over 1 MiB here";
    EXPECT_EQ(err("read_file", {{"path", "/proc/kallsyms"}}), "File too large (>1MB)");
}

}  // namespace
