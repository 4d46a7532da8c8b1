/*
 * Checks the local file commands on real files: what a read accepts, what a stat reports, and how
 * a save treats modes, links, attributes, failures and the project boundary. Simple cases send
 * JSON arguments through the fixture's ok, err and call, then inspect the temporary folder
 * directly. Cases that need other privileges, resource limits or a small file system call
 * write_local_file itself and hand back a string, where empty means success. Listing the folder
 * after a save shows whether a temporary file stayed behind. Several steps change state of the
 * whole process, such as the umask and the limits, and put it back before going on.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "filesystem/write.hpp"
#include "support/file_commands.hpp"
#include "support/in_child.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

// Tests work inside dir, and at() turns a relative name into the absolute string that the JSON
// arguments take. GoogleTest builds a new fixture object for each test, so no test sees another's
// files.
struct Files : CommandFixture {
    TempDir dir;
    std::string at(const std::string& rel) const { return (dir / rel).string(); }

    // Nothing but the given names: no temporary file left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make comparison
        // with a literal list stable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The size limit is inclusive: 1,048,576 bytes are read and 1,048,577 are refused. Content comes
// back byte for byte or not at all, because invalid UTF-8 is an error and not replaced by
// substitute characters.
TEST_F(Files, ReadLimitsAndContent) {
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
    // The presence of text picks the branch, not its length: the "empty" row holds an empty string
    // and must succeed, while nullopt means that the row's error is expected.
    for (const auto& c : cases) {
        write_bytes(dir / "f", c.bytes);
        auto a = call("read_file", {{"path", at("f")}, {"connectionId", nullptr}});
        if (c.text) {
            // ASSERT stops the test here, since the next line would otherwise read a value that
            // does not exist. The streamed a.error() is evaluated only when the assertion fails.
            ASSERT_TRUE(a.has_value()) << c.what << ": " << a.error();
            EXPECT_EQ(a->get<std::string>(), *c.text) << c.what;
        } else {
            ASSERT_FALSE(a.has_value()) << c.what;
            EXPECT_EQ(a.error(), c.error) << c.what;
        }
    }
}

// A folder, a missing name and a link whose target does not exist all give the same answer, which
// names the path as asked and not the link's target. A link to a real file reads as that file.
TEST_F(Files, ReadRefusesWhatIsNotAFile) {
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "nowhere", dir / "broken");
    write_bytes(dir / "real", "via link");
    fs::create_symlink(dir / "real", dir / "link");
    for (const char* rel : {"sub", "missing", "broken"})
        EXPECT_EQ(err("read_file", {{"path", at(rel)}}), "Not found: Not a file: " + at(rel)) << rel;
    EXPECT_EQ(ok("read_file", {{"path", at("link")}}), "via link");
    // A null or absent connectionId means the local disk. An empty string is looked up as a
    // connection id and fails, even though the file exists locally.
    EXPECT_EQ(err("read_file", {{"path", at("real")}, {"connectionId", ""}}), "Connection not found: ");
}

TEST_F(Files, StatTellsSizeAndModificationTimeOrThatNothingIsThere) {
    write_bytes(dir / "f", "one");
    fs::create_symlink(dir / "f", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "broken");
    fs::create_directory(dir / "sub");
    // A rewrite of the same length a moment later differs by its time alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    // UTIME_OMIT leaves the access time alone and the second entry sets the modification time,
    // down to the nanosecond. A fixed time lets the whole answer be compared with a literal.
    ASSERT_EQ(::utimensat(AT_FDCWD, at("f").c_str(), times, 0), 0);
    const Json first = {{"exists", true}, {"modifiedNsec", 123'456'789}, {"modifiedSec", 1'700'000'000}, {"size", 3}};
    EXPECT_EQ(ok("stat_file", {{"path", at("f")}, {"connectionId", nullptr}}), first);
    EXPECT_EQ(ok("stat_file", {{"path", at("link")}}), first) << "a link is looked through";
    // The new text has three bytes like the old one, so the size stays 3 and the inequality below
    // can come only from the modification time, which the rewrite moves from the fixed past value
    // to now.
    write_bytes(dir / "f", "two");
    auto second = ok("stat_file", {{"path", at("f")}});
    EXPECT_EQ(second["size"], 3);
    EXPECT_NE(second, first);

    // Absence is an ordinary answer with zeros, not an error. It also covers a folder, which
    // exists but is not a file, and a path that runs through a regular file.
    const Json nothing = {{"exists", false}, {"modifiedNsec", 0}, {"modifiedSec", 0}, {"size", 0}};
    for (const char* rel : {"missing", "broken", "sub", "f/under-a-file"})
        EXPECT_EQ(ok("stat_file", {{"path", at(rel)}}), nothing) << rel;
    EXPECT_EQ(err("stat_file", {{"path", at("f")}, {"connectionId", ""}}), "Connection not found: ");
    // A folder that may not be searched is no answer about the file: the look fails.
    if (::geteuid() != 0) {
        // Root may search a folder whatever its mode, so this part runs for other users only. The
        // name sub/f does not exist, yet the answer must be the error and not "exists: false",
        // because the folder hides which of the two is true.
        fs::permissions(dir / "sub", fs::perms::none);
        EXPECT_EQ(err("stat_file", {{"path", at("sub/f")}}), "IO error: Permission denied (os error 13)");
        fs::permissions(dir / "sub", fs::perms::owner_all);
    }
}

// A successful write answers JSON null, which is what Json() stands for. Each row starts from a
// removed or freshly written file, then compares the bytes on disk and the text that read_file
// gives back.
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
        fs::remove(dir / "f");
        if (c.before) write_bytes(dir / "f", *c.before);
        EXPECT_EQ(ok("write_file", {{"path", at("f")}, {"content", c.content}, {"connectionId", nullptr}}), Json())
            << c.what;
        // Reading the bytes directly comes first, so a fault shared by write_file and read_file
        // could not hide itself. "abc" over a longer text would show a leftover tail here.
        EXPECT_EQ(read_bytes(dir / "f"), c.content) << c.what;
        EXPECT_EQ(ok("read_file", {{"path", at("f")}}), c.content) << c.what;
        EXPECT_EQ(entries(), std::vector<std::string>{"f"}) << c.what;
    }
}

TEST_F(Files, WriteFailures) {
    write_bytes(dir / "plain", "x");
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
        {{{"content", 1}},
         "invalid args `path` for command `write_file`: command write_file missing required key path"},
        {{{"path", at("r")}, {"connectionId", "c"}},
         "invalid args `content` for command `write_file`: command write_file missing required key content"},
    };
    for (const auto& c : cases) EXPECT_EQ(err("write_file", c.args), c.error) << c.args.dump();
    // A refused save must leave no trace: the missing parent is not created, and neither is the
    // target of the rows that fail on their connection or arguments.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "r"));
    EXPECT_EQ(entries(), std::vector<std::string>{"plain"});
}

TEST_F(Files, WriteKeepsTheModeAndMakesNewFilesByTheUmask) {
    // 0751 is a mode that creating a file from 0666 cannot give under any umask, so finding it
    // after the save shows that the old mode was carried over.
    write_bytes(dir / "script.sh", "#!/bin/sh\n");
    ::chmod(at("script.sh").c_str(), 0751);
    ok("write_file", {{"path", at("script.sh")}, {"content", "#!/bin/sh\necho hi\n"}});
    struct stat st{};
    ASSERT_EQ(::stat(at("script.sh").c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0751u);

    // The umask belongs to the whole process, so it is put back right after the save and before an
    // assertion can leave the test. With 027, a new file gets 0666 & ~027 = 0640.
    mode_t old = ::umask(027);
    ok("write_file", {{"path", at("new.txt")}, {"content", "x"}});
    ::umask(old);
    ASSERT_EQ(::stat(at("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Files, WriteGoesThroughASymlinkAndKeepsTheLink) {
    fs::create_directory(dir / "real");
    write_bytes(dir / "real/config.json", "{}");
    fs::create_symlink("real/config.json", dir / "config.json");  // relative target
    fs::create_symlink(dir / "config.json", dir / "second");      // a chain of two
    // The save goes from second to config.json to real/config.json. The relative target has to be
    // resolved against the folder that holds the link, not the working directory, and both links
    // must still be links afterwards.
    ok("write_file", {{"path", at("second")}, {"content", "{\"a\":1}"}});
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
    // Both contents exceed the 4096-byte limit set below, so the old file has to be written before
    // the limit is lowered.
    std::string old_content(10000, 'o');
    write_bytes(dir / "keep.txt", old_content);

    // Part-way: the file-size limit makes the write fail after the temporary file exists.
    struct sigaction ignore{}, saved{};
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead, and that is the error expected below.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Just the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again afterwards.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit and the signal handling are restored before any assertion, because a failing
    // ASSERT returns from the test at once and would leave both in force for the tests that
    // follow.
    auto r = write_local_file(at("keep.txt"), std::string(20000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "IO error: File too large (os error 27)");
    EXPECT_EQ(read_bytes(dir / "keep.txt"), old_content);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.txt"});
}

// Reads an extended attribute, following links. Any failure gives nullopt: an attribute that is
// not set, a file system without attributes, or a value longer than the 256-byte buffer. The value
// has no terminator, so its length comes from the call.
std::optional<std::string> attribute(const fs::path& p, const char* name) {
    char buf[256];
    ssize_t n = ::getxattr(p.c_str(), name, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

// Flags of 0 create the attribute or replace an existing one. False usually means that the file
// system or the user's rights do not allow it, which callers turn into a skipped row.
bool set_attribute(const fs::path& p, const char* name, const std::string& value) {
    return ::setxattr(p.c_str(), name, value.data(), value.size(), 0) == 0;
}

// An access ACL that also lets uid 1 read: owner rw, that user r, group r, mask r, other r.
std::string acl_letting_uid_1_read() {
    // Builds the binary value of the access ACL attribute: a four-byte version, then eight bytes
    // for each entry (tag, permissions, id), so five entries make 4 + 5 * 8 = 44 bytes. The kernel
    // expects the entries in this order. UINT32_MAX fills the id where an entry names no
    // particular user.
    std::string out;
    auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        out.append(reinterpret_cast<const char*>(&tag), 2);
        out.append(reinterpret_cast<const char*>(&perm), 2);
        put32(id);
    };
    put32(2);
    entry(0x01, 6, UINT32_MAX);
    entry(0x02, 4, 1);
    entry(0x04, 4, UINT32_MAX);
    entry(0x10, 4, UINT32_MAX);
    entry(0x20, 4, UINT32_MAX);
    return out;
}

// A stream buffers its text, so a refusal by the kernel shows only once it is flushed. The state
// is therefore tested after flush(), and a file that could not be opened fails the same test.
bool write_proc(const std::string& file, const std::string& text) {
    std::ofstream f(file);
    f << text;
    f.flush();
    return static_cast<bool>(f);
}

// A 64 KiB memory file system of our own (a user and mount namespace, so no privilege is needed):
// a save that does not fit fails whole and leaves the old file as it was.
std::string full_disk(const fs::path& mount_point) {
    // The answer has three forms: empty for success, a text starting with "skip: " when the system
    // does not allow the setup, and any other text for a failure.
    return in_child([&]() -> std::string {
        // The ids are read before unshare, because in a new user namespace without a map the
        // process sees the overflow ids instead of its own.
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        // A process that changed its user may not write its own id maps until it is dumpable again.
        ::prctl(PR_SET_DUMPABLE, 1);
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("skip: no namespaces: ") + std::strerror(errno);
        // Without privilege in the parent namespace, gid_map can be written only after setgroups
        // is denied, so the order matters. Each map covers a single id and maps it to itself,
        // which keeps the user's ids unchanged inside.
        if (!write_proc("/proc/self/setgroups", "deny") ||
            !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return "skip: cannot map ids";
        if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("skip: cannot mount a small file system: ") + std::strerror(errno);
        std::string file = (mount_point / "notes.txt").string();
        // 40 KiB fits in the 64 KiB file system once but not twice. The second save would need 80
        // KiB while the old file is still there, so it has to run out of space part-way.
        std::string old_content(40 * 1024, 'o');
        if (auto r = write_local_file(file, old_content); !r) return "first save: " + r.error().display();
        auto r = write_local_file(file, std::string(40 * 1024, 'n'));
        if (r) return "a save that cannot fit succeeded";
        if (r.error().display() != "IO error: No space left on device (os error 28)") return r.error().display();
        if (read_bytes(file) != old_content) return "the old content was damaged";
        // The distance between the two iterators is the number of entries in the mount, and
        // notes.txt must be the only one.
        if (std::distance(fs::directory_iterator(mount_point), fs::directory_iterator()) != 1)
            return "a temporary file was left behind";
        // A short save must work again after the failure, which also shows that the failed one did
        // not keep the space it had taken.
        if (auto small = write_local_file(file, "fits"); !small) return "a save that fits: " + small.error().display();
        return read_bytes(file) == "fits" ? "" : "the save that fits was lost";
    });
}

// Each row runs the save as an unprivileged user (as "nobody" when the tests run as root) and
// then looks at the result: the content, whether the file kept its inode (written in place) or
// got a new one (replaced), its owner, mode and attributes, and that no temporary file is left.
TEST_F(Files, SavesAsCarefulEditorsDo) {
    // Replaced expects a new inode, InPlace the same inode with new content, and Refused the same
    // inode with the old content.
    enum class How { Replaced, InPlace, Refused };
    struct Case {
        std::string what;
        // Lays the files out (as the test's user); answers what to hand to the unprivileged user.
        std::function<std::vector<fs::path>(const fs::path& d)> arrange;
        std::string write;  // the path saved
        std::string real;   // the file whose content changes
        How how;
        // Compared with the whole message of the save; an empty string means that the save must
        // succeed.
        std::string error;
        bool needs_root = false;                             // someone else's file can only be made by root
        std::function<std::string(const fs::path& d)> also;  // more to check, "" when fine
    };
    // lstat reports on the name itself without following a link, whereas mode_of below uses stat
    // and so looks at the file a link leads to.
    auto owner_of = [](const fs::path& p) {
        struct stat st{};
        ::lstat(p.c_str(), &st);
        return st.st_uid;
    };
    auto mode_of = [](const fs::path& p) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    std::vector<Case> cases = {
        {"a plain file is replaced, its mode kept",
         [&](const fs::path& d) {
             write_bytes(d / "f", "old");
             ::chmod((d / "f").c_str(), 0640);
             return std::vector<fs::path>{d, d / "f"};
         },
         "f", "f", How::Replaced, "", false,
         [&](const fs::path& d) { return mode_of(d / "f") == 0640 ? "" : "the mode changed"; }},
        {"a read-only file is refused",
         [&](const fs::path& d) {
             // The user owns both the folder and the file, so a replacement by rename would be
             // possible. The refusal has to come from the file's own missing write permission.
             write_bytes(d / "f", "old");
             ::chmod((d / "f").c_str(), 0444);
             return std::vector<fs::path>{d, d / "f"};
         },
         "f", "f", How::Refused, "IO error: Permission denied (os error 13)"},
        {"someone else's file without write permission is refused",
         [&](const fs::path& d) {
             // The file is left out of the list returned here, so it stays root's while the folder
             // goes to the unprivileged user. Being able to create files in the folder must not be
             // enough to replace this one.
             write_bytes(d / "f", "old");
             ::chmod((d / "f").c_str(), 0644);
             return std::vector<fs::path>{d};
         },
         "f", "f", How::Refused, "IO error: Permission denied (os error 13)", true,
         [&](const fs::path& d) { return owner_of(d / "f") == 0 ? "" : "the owner changed"; }},
        {"someone else's file that the group may write is written in place",
         [&](const fs::path& d) {
             // Group 65534 is the one the unprivileged user gets, so 0664 lets that user write. A
             // replacement would belong to the user, who cannot give it to root, so the owner
             // survives only when the file is written in place.
             write_bytes(d / "f", "old");
             (void)!::chown((d / "f").c_str(), 0, 65534);
             ::chmod((d / "f").c_str(), 0664);
             return std::vector<fs::path>{d};
         },
         "f", "f", How::InPlace, "", true,
         [&](const fs::path& d) { return owner_of(d / "f") == 0 ? "" : "the owner changed"; }},
        {"a writable file in a read-only folder is written in place",
         [&](const fs::path& d) {
             // The folder loses its write permission after the file is made, so a temporary file
             // cannot be created beside it. The old text has 35 bytes and the new one 11, so
             // writing in place also has to shorten the file.
             write_bytes(d / "ro/f", "an old text longer than the new one");  // the rest is cut off
             ::chmod((d / "ro").c_str(), 0555);
             return std::vector<fs::path>{d, d / "ro", d / "ro/f"};
         },
         "ro/f", "ro/f", How::InPlace, ""},
        {"a file with a second name is written in place, so both names see the save",
         [&](const fs::path& d) {
             // Both names share one inode. A rename over the first would leave the second pointing
             // at the old text.
             write_bytes(d / "f", "old");
             fs::create_hard_link(d / "f", d / "other name");
             return std::vector<fs::path>{d, d / "f"};
         },
         "f", "f", How::InPlace, "", false,
         [&](const fs::path& d) {
             return read_bytes(d / "other name") == "new content" ? "" : "the other name is stale";
         }},
        {"a link is written through to its file and stays a link",
         [&](const fs::path& d) {
             // The folder real is handed over too, because the replacement is made beside the real
             // file and not beside the link.
             write_bytes(d / "real/f", "old");
             fs::create_symlink("real/f", d / "link");
             return std::vector<fs::path>{d, d / "real", d / "real/f", d / "link"};
         },
         "link", "real/f", How::Replaced, "", false,
         [&](const fs::path& d) { return fs::is_symlink(d / "link") ? "" : "the link was replaced"; }},
        {"attributes and an ACL that the new file can take are carried over",
         [&](const fs::path& d) {
             write_bytes(d / "f", "old");
             // An empty list tells the loop that the file system refused the attributes, and the
             // row is then skipped and not failed.
             if (!set_attribute(d / "f", "user.moriv", "kept") ||
                 !set_attribute(d / "f", "system.posix_acl_access", acl_letting_uid_1_read()))
                 return std::vector<fs::path>{};
             return std::vector<fs::path>{d, d / "f"};
         },
         "f", "f", How::Replaced, "", false,
         [&](const fs::path& d) -> std::string {
             if (attribute(d / "f", "user.moriv") != "kept") return "the attribute was lost";
             if (attribute(d / "f", "system.posix_acl_access") != acl_letting_uid_1_read()) return "the ACL was lost";
             return "";
         }},
        {"an attribute that the new file cannot take means writing in place",
         [&](const fs::path& d) {
             write_bytes(d / "f", "old");
             // Setting an attribute in the security namespace takes a privilege that the saving
             // user lacks, so a new file could not be given this one and a replacement would lose
             // it.
             if (!set_attribute(d / "f", "security.moriv", "only root sets this")) return std::vector<fs::path>{};
             return std::vector<fs::path>{d, d / "f"};
         },
         "f", "f", How::InPlace, "", true,
         [&](const fs::path& d) {
             return attribute(d / "f", "security.moriv") == "only root sets this" ? "" : "the attribute was lost";
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0) {
            // The row is passed over with a printed note, since GTEST_SKIP would end the whole
            // test and drop the remaining rows.
            std::cout << "[ SKIPPED  ] " << c.what << ": needs root to make someone else's file\n";
            continue;
        }
        TempDir d;
        std::vector<fs::path> hand_over = c.arrange(d.path());
        if (hand_over.empty()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": this file system keeps no such attributes\n";
            continue;
        }
        if (::geteuid() == 0) {
            // lchown changes a link itself and not its target, which matters for the row that
            // hands over a link. Without root there is no one to hand over to, and the files
            // already belong to the current user.
            for (const auto& p : hand_over) ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0) << p;
        }
        fs::path real = d / c.real;
        // Lists the folder of the real file, where a leftover temporary file would show, and not
        // the folder of the link that was saved through.
        auto listing = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(real.parent_path())) names.push_back(e.path().filename());
            std::sort(names.begin(), names.end());
            return names;
        };
        std::vector<std::string> names_before = listing();
        // Taken after the hand-over, so the owner and group compared at the end are those the
        // unprivileged user started with.
        struct stat before{};
        ASSERT_EQ(::stat(real.c_str(), &before), 0);
        std::string path = (d / c.write).string();
        // The closure compares the answer itself and returns a text, empty when it matched, so
        // that the outcome is asserted out here.
        std::string failure = without_privileges({}, [&]() -> std::string {
            auto r = write_local_file(path, "new content");
            std::string got = r ? std::string() : r.error().display();
            return got == c.error ? "" : "answered [" + got + "]";
        });
        EXPECT_EQ(failure, "");
        struct stat after{};
        ASSERT_EQ(::stat(real.c_str(), &after), 0);
        EXPECT_EQ(read_bytes(real), c.how == How::Refused ? "old" : "new content");
        // The old file still exists while its replacement is written, so the two cannot share an
        // inode number. A changed number therefore means a replacement.
        if (c.how == How::Replaced) EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
        else EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(listing(), names_before) << "a temporary file was left behind";
        if (c.also) {
            EXPECT_EQ(c.also(d.path()), "");
        }
    }

    // The disk filling up part-way: the old file stays whole.
    TempDir d;
    fs::create_directory(d / "mnt");
    std::string full = without_privileges({d.path(), d / "mnt"}, [&] { return full_disk(d / "mnt"); });
    // rfind with position 0 looks only at the start of the text, so this is a prefix test.
    if (full.rfind("skip: ", 0) == 0) std::cout << "[ SKIPPED  ] a full disk: " << full << "\n";
    else EXPECT_EQ(full, "") << "a full disk";
}

// A cloned repository can carry links out of itself. A save of a file named inside the open
// project (the folder being watched) never writes through one: the file outside keeps its text,
// the link stays, and the answer names where the link leads. Links inside the project are
// written through as before; a file with a second name, which could be anywhere, gets a file of
// its own.
TEST_F(Files, SavesInTheOpenProjectNeverWriteThroughALinkOutOfIt) {
    const fs::path home = dir / "home", proj = dir / "proj";
    fs::create_directories(home);
    fs::create_directories(proj / "real");
    write_bytes(home / ".bashrc", "outside");
    // weakly_canonical resolves the part of a path that exists and keeps the rest, so it also
    // works for authorized_keys, which must not exist.
    auto real = [](const fs::path& p) { return fs::weakly_canonical(p).string(); };
    // The message gives the path just as the caller wrote it, but the outside file with its links
    // resolved.
    auto refused = [&](const std::string& path, const fs::path& outside) {
        return "Not saved: " + path + " is linked to " + real(outside) + ", which is outside the project folder";
    };

    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string write;  // below the project
        fs::path outside;   // where the link leads
    };
    // The rows depend on their order: chain.txt leads to rel.txt, which the row before it creates.
    // In lib/.bashrc the last name is no link at all; the folder above it leads outside.
    const std::vector<Case> links_out = {
        {"a link to a file outside", [&] { fs::create_symlink(home / ".bashrc", proj / "notes.txt"); }, "notes.txt",
         home / ".bashrc"},
        {"a relative link", [&] { fs::create_symlink("../home/.bashrc", proj / "rel.txt"); }, "rel.txt",
         home / ".bashrc"},
        {"a chain of links that ends outside", [&] { fs::create_symlink("real/../rel.txt", proj / "chain.txt"); },
         "chain.txt", home / ".bashrc"},
        {"a folder link on the way", [&] { fs::create_symlink(home, proj / "lib"); }, "lib/.bashrc", home / ".bashrc"},
        {"a link to a file not there yet", [&] { fs::create_symlink(home / "authorized_keys", proj / "keys"); }, "keys",
         home / "authorized_keys"},
    };
    // The second round opens the same project through a link to it, so the boundary has to hold
    // when the root and the resolved paths are spelled differently. The links themselves are made
    // once, in the first round.
    for (const fs::path& root : {proj, dir / "named-through-a-link"}) {
        if (root != proj) fs::create_directory_symlink(proj, root);
        ok("start_watching", {{"path", root.string()}});
        for (const auto& c : links_out) {
            SCOPED_TRACE(c.what + " in " + root.string());
            if (root == proj) c.arrange();
            std::string path = (root / c.write).string();
            EXPECT_EQ(err("write_file", {{"path", path}, {"content", "hostile"}}), refused(path, c.outside));
            EXPECT_EQ(read_bytes(home / ".bashrc"), "outside");
            EXPECT_FALSE(fs::exists(home / "authorized_keys"));
        }
        EXPECT_TRUE(fs::is_symlink(proj / "notes.txt"));

        // A link that stays inside is written through and stays a link.
        SCOPED_TRACE("inside " + root.string());
        if (root == proj) fs::create_symlink("real/config.json", proj / "config.json");
        // The content is the name of the root, which differs between the rounds, so the second
        // cannot pass on text left by the first.
        ok("write_file", {{"path", (root / "config.json").string()}, {"content", root.string()}});
        EXPECT_TRUE(fs::is_symlink(proj / "config.json"));
        EXPECT_EQ(read_bytes(proj / "real/config.json"), root.string());
    }

    // A second name outside: the project's name gets the save as a file of its own, the other keeps
    // its text.
    ok("start_watching", {{"path", proj.string()}});
    write_bytes(home / "shared.txt", "outside");
    fs::create_hard_link(home / "shared.txt", proj / "shared.txt");
    ok("write_file", {{"path", (proj / "shared.txt").string()}, {"content", "saved"}});
    EXPECT_EQ(read_bytes(proj / "shared.txt"), "saved");
    EXPECT_EQ(read_bytes(home / "shared.txt"), "outside");
    // A count of 1 shows that the project's name was detached from the shared inode, not merely
    // that the texts differ.
    EXPECT_EQ(fs::hard_link_count(proj / "shared.txt"), 1u);

    // One that cannot get a file of its own (its folder takes no new file) is refused, not written.
    write_bytes(home / "locked.txt", "outside");
    fs::create_directories(proj / "ro");
    fs::create_hard_link(home / "locked.txt", proj / "ro/locked.txt");
    ::chmod((proj / "ro").c_str(), 0555);
    const std::string locked = (proj / "ro/locked.txt").string();
    // The file itself is handed over, so the user may write it and the refusal cannot come from
    // its permissions. The save runs without privileges because root could create files in the
    // 0555 folder, and the project root is passed directly as the third argument.
    EXPECT_EQ(without_privileges({dir.path(), proj, proj / "ro", home / "locked.txt"},
                                 [&]() -> std::string {
                                     auto r = write_local_file(locked, "saved", proj.string());
                                     return r ? "saved through a second name" : r.error().display();
                                 }),
              "Not saved: " + locked +
                  " has other hard links, which may lie outside the project folder, and cannot be saved as a file of "
                  "its own here");
    EXPECT_EQ(read_bytes(home / "locked.txt"), "outside");

    // What the page names outside the project is saved as named, as before.
    ok("write_file", {{"path", (home / ".bashrc").string()}, {"content", "edited by hand"}});
    EXPECT_EQ(read_bytes(home / ".bashrc"), "edited by hand");
}

}  // namespace
