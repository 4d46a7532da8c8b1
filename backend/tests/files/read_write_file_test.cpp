/*
 * Runs the read_file and write_file commands on real files in a temporary folder, then looks at
 * the disk directly to see what they did. Two tests call write_local_file without the command
 * layer, because they need a write to fail under a file-size limit or without privileges. Listing
 * the folder after a write shows whether a temporary file was left behind. The umask, a signal
 * handler and the size limit belong to the whole process, so the tests that change them put them
 * back before their assertions can end the test.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filesystem/write.hpp"
#include "files/support.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

struct Files : CommandFixture {
    TempDir dir;
    std::string at(const std::string& rel) const { return (dir / rel).string(); }

    // Nothing but the given names: no temporary file left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to make comparison
        // possible.
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(Files, ReadLimitsAndContent) {
    // The limit is inclusive: 1,048,576 bytes (1024 × 1024) can be read and 1,048,577 cannot. Text
    // comes back byte for byte, with line endings and byte-order mark kept, while invalid UTF-8 is
    // refused instead of being patched with replacement characters.
    struct Case {
        std::string what;
        std::string bytes;
        std::optional<std::string> text;  // none: the error below
        std::string error;
    } cases[] = {
        {"exactly the limit", std::string(1'048'576, 'a'), std::string(1'048'576, 'a'), ""},
        {"one byte more", std::string(1'048'577, 'a'), std::nullopt, "File too large (>1MB)"},
        {"empty", "", std::string(), ""},
        {"CR LF and a byte-order mark stay", "\xEF\xBB\xBFone\r\ntwo\r\n", "\xEF\xBB\xBFone\r\ntwo\r\n", ""},
        {"Cyrillic", "привет", "привет", ""},
        {"a lone 0xFF", "\xff", std::nullopt, "IO error: stream did not contain valid UTF-8"},
        {"a truncated sequence", "ok\xD0", std::nullopt, "IO error: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        write_bytes(dir / "f", c.bytes);
        // call returns either outcome, so one loop can check both successes and errors. A null
        // connectionId means a local file.
        auto a = call("read_file", {{"path", at("f")}, {"connectionId", nullptr}});
        if (c.text) {
            ASSERT_TRUE(a.has_value()) << c.what << ": " << a.error();
            EXPECT_EQ(a->get<std::string>(), *c.text) << c.what;
        } else {
            ASSERT_FALSE(a.has_value()) << c.what;
            EXPECT_EQ(a.error(), c.error) << c.what;
        }
    }
}

TEST_F(Files, ReadRefusesWhatIsNotAFile) {
    fs::create_directory(dir / "sub");
    // The target does not exist, so this link dangles.
    fs::create_symlink(dir / "nowhere", dir / "broken");
    write_bytes(dir / "real", "via link");
    fs::create_symlink(dir / "real", dir / "link");
    // A directory, a missing path and a dangling link give the same error, with the path as it was
    // asked for.
    for (const char* rel : {"sub", "missing", "broken"})
        EXPECT_EQ(err("read_file", {{"path", at(rel)}}), "Not found: Not a file: " + at(rel)) << rel;
    // A link to a real file is followed.
    EXPECT_EQ(ok("read_file", {{"path", at("link")}}), "via link");
    EXPECT_EQ(err("read_file", {{"path", at("real")}, {"connectionId", ""}}), "Connection not found: ");
}

TEST_F(Files, WriteReplacesWholeContent) {
    struct Case {
        std::string what;
        std::optional<std::string> before;
        std::string content;
    } cases[] = {
        {"shorter over longer", "a much longer text", "abc"},
        {"empty over text", "text", ""},
        {"empty creates", std::nullopt, ""},
        {"bytes unchanged", std::nullopt, "\xEF\xBB\xBFline\r\nздравствуй\n"},
    };
    for (const auto& c : cases) {
        // Each case starts from its own state, with no file at all when before is unset. Removing
        // a missing file is not an error.
        fs::remove(dir / "f");
        if (c.before) write_bytes(dir / "f", *c.before);
        EXPECT_EQ(ok("write_file", {{"path", at("f")}, {"content", c.content}, {"connectionId", nullptr}}), Json())
            << c.what;
        // Read straight from disk, so a mistake shared by write_file and read_file could not hide.
        EXPECT_EQ(read_bytes(dir / "f"), c.content) << c.what;
        EXPECT_EQ(ok("read_file", {{"path", at("f")}}), c.content) << c.what;
        EXPECT_EQ(entries(), std::vector<std::string>{"f"}) << c.what;
    }
}

TEST_F(Files, WriteFailures) {
    write_bytes(dir / "plain", "x");
    // A bare file name has no parent part, so nothing follows the colon in its message. A missing
    // parent is caught by the command's own check, but a parent that is a plain file, or a target
    // that is a directory, brings back the system's error 20 or 21.
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {{{"path", "notes.txt"}, {"content", "x"}}, "Not found: Parent directory does not exist: "},
        {{{"path", at("missing/notes.txt")}, {"content", "x"}},
         "Not found: Parent directory does not exist: " + at("missing")},
        {{{"path", at("plain/notes.txt")}, {"content", "x"}}, "IO error: Not a directory (os error 20)"},
        {{{"path", dir.str()}, {"content", "x"}}, "IO error: Is a directory (os error 21)"},
        {{{"path", at("r")}, {"content", "x"}, {"connectionId", "c9"}}, "Connection not found: c9"},
        // The first bad key in declaration order is reported.
        {{{"content", 1}}, "invalid args `path` for command `write_file`: command write_file missing required key path"},
        {{{"path", at("r")}, {"connectionId", "c"}},
         "invalid args `content` for command `write_file`: command write_file missing required key content"},
    };
    for (const auto& c : cases) EXPECT_EQ(err("write_file", c.args), c.error) << c.args.dump();
    // A failed write must not create the missing parent folder.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Neither the unknown connection nor the missing content may fall back to creating a local
    // file.
    EXPECT_FALSE(fs::exists(dir / "r"));
    EXPECT_EQ(entries(), std::vector<std::string>{"plain"});
}

TEST_F(Files, WriteKeepsTheModeAndMakesNewFilesByTheUmask) {
    // 0751 has execute bits, which a newly created file would not normally get, so the mode can
    // only survive if the write carries it over.
    write_bytes(dir / "script.sh", "#!/bin/sh\n");
    ::chmod(at("script.sh").c_str(), 0751);
    ok("write_file", {{"path", at("script.sh")}, {"content", "#!/bin/sh\necho hi\n"}});
    struct stat st{};
    ASSERT_EQ(::stat(at("script.sh").c_str(), &st), 0);
    // The mask drops the file-type bits and keeps only the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0751u);

    // A umask of 027 removes group write and all access for others: 0666 without 027 is 0640, the
    // mode expected below.
    mode_t old = ::umask(027);
    ok("write_file", {{"path", at("new.txt")}, {"content", "x"}});
    ::umask(old);
    ASSERT_EQ(::stat(at("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Files, WriteGoesThroughASymlinkAndKeepsTheLink) {
    fs::create_directory(dir / "real");
    write_bytes(dir / "real/config.json", "{}");
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory.
    fs::create_symlink("real/config.json", dir / "config.json");  // relative target
    fs::create_symlink(dir / "config.json", dir / "second");        // a chain of two
    ok("write_file", {{"path", at("second")}, {"content", "{\"a\":1}"}});
    // Replacing the path that was passed in, instead of the file at the end of the chain, would
    // turn a link into a plain file.
    EXPECT_TRUE(fs::is_symlink(dir / "config.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "second"));
    EXPECT_EQ(read_bytes(dir / "real/config.json"), "{\"a\":1}");

    // A dangling link creates the file it names.
    fs::create_symlink("real/fresh.txt", dir / "dangling");
    ok("write_file", {{"path", at("dangling")}, {"content", "new"}});
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(read_bytes(dir / "real/fresh.txt"), "new");
}

TEST_F(Files, FailedWriteLeavesTheOldFileIntact) {
    // The old content is longer than the 4096-byte limit set below, so a partly overwritten or cut
    // file could not pass for the original.
    std::string old_content(10000, 'o');
    write_bytes(dir / "keep.txt", old_content);

    // Part-way: the file-size limit makes the write fail after the temporary file exists.
    struct sigaction ignore{}, saved{};
    // By default SIGXFSZ ends the process. Once it is ignored, the write returns error 27 instead.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Only the soft limit is lowered, so it can be raised again without privileges.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // 20000 bytes cannot fit under the limit of 4096, so this write must fail. The limit and the
    // handler are restored before anything is checked.
    auto r = write_local_file(at("keep.txt"), std::string(20000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "IO error: File too large (os error 27)");
    EXPECT_EQ(read_bytes(dir / "keep.txt"), old_content);
    // The temporary file must be gone after the failure too.
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.txt"});
}

TEST_F(Files, WriteInAReadOnlyFolderFailsAndKeepsTheFile) {
    fs::create_directory(dir / "ro");
    write_bytes(dir / "ro/file", "old");
    // Without write permission no entry can be created or renamed in the folder, though the file
    // in it can still be reached.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    std::string file = at("ro/file");
    // Permission bits do not stop root, so the write runs through without_privileges. The callback
    // returns its outcome as text: "written" if the write got through, or the message of an
    // unexpected error.
    EXPECT_EQ(without_privileges({dir / "ro", dir / "ro/file"}, [&]() -> std::string {
                  auto r = write_local_file(file, "new");
                  if (r) return "written";
                  if (r.error().display() != "IO error: Permission denied (os error 13)") return r.error().display();
                  return "";
              }),
              "");
    // Write permission is given back so that the folder can be emptied during cleanup.
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_EQ(read_bytes(dir / "ro/file"), "old");
    // The one entry is the old file; no temporary file was added.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ro"), fs::directory_iterator()), 1);
}
