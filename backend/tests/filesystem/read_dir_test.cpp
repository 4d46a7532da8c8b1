/*
 * Pins what a folder listing shows, in which order, and how it fails. Most tests send read_dir
 * through the command layer to a real temporary folder; the unreadable folder is listed by calling
 * read_local_dir directly, and the rules for remote paths and modes are checked as plain functions
 * without a connection.
 */
#include <unistd.h>

#include "filesystem/read.hpp"
#include "filesystem/ssh_host.hpp"
#include "support/file_commands.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

struct ReadDir : CommandFixture {
    TempDir dir;

    // Keeps the order in which the command answers, because that order is part of what is tested.
    std::vector<std::string> names(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& e : ok("read_dir", {{"path", path}, {"connectionId", nullptr}})) out.push_back(e["name"]);
        return out;
    }
};

// Unlisted names are matched exactly and whatever the kind: a file called "target" is dropped
// while a folder "Target" stays. Order is by byte within folders and then within files: "a-b"
// precedes "a.txt" because '-' is 0x2D and '.' is 0x2E, "file10" precedes "file2" because '1' is
// below '2', and "Äpfel" follows "zebra" because its first byte is 0xC3.
TEST_F(ReadDir, FiltersAndOrders) {
    struct Case {
        std::string what;
        std::vector<std::string> dirs, files;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty", {}, {}, {}},
        {"only unlisted names", {"node_modules", "target", "__pycache__", ".git", ".github"}, {".env"}, {}},
        {"exact, case-sensitive matching",
         {"Target"},
         {"__PYCACHE__", "target.txt", "target", ".gitignore"},
         {"Target", "__PYCACHE__", "target.txt"}},
        {"directories first, then bytes", {"src", "Docs"}, {"b.txt", "A.txt"}, {"Docs", "src", "A.txt", "b.txt"}},
        {"prefix, hyphen, full stop", {}, {"a.txt", "a-b", "a"}, {"a", "a-b", "a.txt"}},
        {"no natural order, upper case first", {}, {"file2", "file10", "a", "Z"}, {"Z", "a", "file10", "file2"}},
        {"UTF-8 bytes order after ASCII", {}, {"яблоко", "zebra", "Äpfel"}, {"zebra", "Äpfel", "яблоко"}},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so that entries of one do not show up in the next.
        TempDir d;
        for (const auto& n : c.dirs) fs::create_directories(d / n);
        for (const auto& n : c.files) write_bytes(d / n, "x");
        EXPECT_EQ(names(d.str()), c.expected) << c.what;
    }
}

TEST_F(ReadDir, EntryRecords) {
    fs::create_directories(dir / "src");
    write_bytes(dir / "main file.rs", "");
    fs::create_directory_symlink(dir / "src", dir / "linked");
    auto listing = ok("read_dir", {{"path", dir.str()}});
    ASSERT_EQ(listing.size(), 3u);
    // Keys in byte order; a link to a folder is not a folder.
    EXPECT_EQ(listing[0].dump(), Json({{"isDir", true}, {"name", "src"}, {"path", dir.str() + "/src"}}).dump());
    // The link sorts among the files, after the real folder: "linked" comes before "main file.rs"
    // by its first letter.
    EXPECT_EQ(listing[1]["name"], "linked");
    EXPECT_EQ(listing[1]["isDir"], false);
    EXPECT_EQ(listing[2]["path"], dir.str() + "/main file.rs");

    // The linked folder lists when its path is given; a trailing slash adds no second one.
    EXPECT_EQ(ok("read_dir", {{"path", dir.str() + "/linked"}}).size(), 0u);
    auto trailing = ok("read_dir", {{"path", dir.str() + "/"}});
    EXPECT_EQ(trailing[0]["path"], dir.str() + "/src");
}

TEST_F(ReadDir, NamesThatAreNotUtf8AreReplaced) {
    write_bytes(dir / std::string("bad\xff"
                                  "name"),
                "x");
    auto listing = ok("read_dir", {{"path", dir.str()}});
    ASSERT_EQ(listing.size(), 1u);
    // The single byte \xff becomes U+FFFD, three bytes in UTF-8. Name and path get the same
    // replacement, which keeps the record valid as JSON text.
    EXPECT_EQ(listing[0]["name"], "bad\xEF\xBF\xBDname");
    EXPECT_EQ(listing[0]["path"], dir.str() + "/bad\xEF\xBF\xBDname");
    EXPECT_NO_THROW((void)listing.dump());
}

TEST_F(ReadDir, Failures) {
    write_bytes(dir / "file.txt", "x");
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {{{"path", dir.str() + "/file.txt"}}, "Not found: Not a directory: " + dir.str() + "/file.txt"},
        {{{"path", dir.str() + "/missing"}}, "Not found: Not a directory: " + dir.str() + "/missing"},
        {{{"path", dir.str()}, {"connectionId", ""}}, "Connection not found: "},
        {{{"path", "/"}, {"connectionId", "c1"}}, "Connection not found: c1"},
        {Json::object(), "invalid args `path` for command `read_dir`: command read_dir missing required key path"},
        {{{"path", dir.str()}, {"connectionId", 5}},
         "invalid args `connectionId` for command `read_dir`: invalid type: integer `5`, expected a string"},
    };
    // The connection is settled before the path: "/" exists on this machine, yet with "c1" the
    // call fails on the connection and does not fall back to the local disk.
    for (const auto& c : cases) EXPECT_EQ(err("read_dir", c.args), c.error) << c.args.dump();
}

TEST_F(ReadDir, UnreadableFolderIsAnIoError) {
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::none);
    std::string locked = dir.str() + "/locked";
    // The locked folder still counts as a folder, so the failure comes from opening it and is an
    // IO error, not "Not a directory". The callback returns an empty string for success and
    // otherwise what it got instead.
    EXPECT_EQ(without_privileges({dir / "locked"},
                                 [&]() -> std::string {
                                     auto r = read_local_dir(locked);
                                     if (r) return "listed";
                                     if (r.error().display() != "IO error: Permission denied (os error 13)")
                                         return r.error().display();
                                     return "";
                                 }),
              "");
}

TEST(RemoteListingRules, PathsAndDirectories) {
    // Parent and name are joined by exactly one slash, whether or not the parent ends in one; an
    // empty parent is taken as the root.
    EXPECT_EQ(entry_path("/home/u/app", "src"), "/home/u/app/src");
    EXPECT_EQ(entry_path("/home/u/app/", "src"), "/home/u/app/src");
    EXPECT_EQ(entry_path("/", "etc"), "/etc");
    EXPECT_EQ(entry_path("", "etc"), "/etc");
    // The file type sits in the upper bits of a POSIX mode: 040755 masked with 0170000 gives
    // 040000, a folder, while 0120777 gives 0120000, a link. A missing mode counts as not a
    // folder.
    EXPECT_TRUE(remote_is_dir(040755));
    EXPECT_FALSE(remote_is_dir(0120777));  // a link
    EXPECT_FALSE(remote_is_dir(0100644));
    EXPECT_FALSE(remote_is_dir(std::nullopt));
}

}  // namespace
