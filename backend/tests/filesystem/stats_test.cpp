/*
 * Checks the project statistics command by building small folder trees and comparing the counts,
 * sizes, extensions and detected stack it answers. Each test writes its files under a temporary
 * folder and then asks through the fixture's ok or err. The expected numbers follow from the files
 * written, so adding a file to a tree means updating its totals as well.
 */
#include "support/file_commands.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

struct Stats : CommandFixture {
    TempDir dir;
    // The null connectionId asks for the local disk; ConnectionsAndFailures shows what other
    // values give.
    Json stats(const std::string& path) { return ok("get_project_stats", {{"path", path}, {"connectionId", nullptr}}); }
};

// The full answer for nothing counted: every key is present, with empty arrays and zeros, so
// callers need no check for missing keys.
Json zero() {
    return Json{{"extensions", Json::array()},
                {"stack", Json::array()},
                {"totalDirs", 0},
                {"totalFiles", 0},
                {"totalSizeBytes", 0}};
}

TEST_F(Stats, SmallFixtureTree) {
    write_bytes(dir / "package.json", "{}");              // 2 bytes
    write_bytes(dir / "tsconfig.json", "{}");             // 2
    write_bytes(dir / "vite.config.ts", "export {}");     // 9
    write_bytes(dir / "src/main.ts", "let a = 1;");       // 10
    write_bytes(dir / "src/App.TS", "x");                 // 1
    write_bytes(dir / "src/lib/package.json", "{}");      // 2, no stack one level down
    write_bytes(dir / "README.MD", "# r");                // 3
    write_bytes(dir / "docs/notes.md", "n");              // 1
    write_bytes(dir / "Makefile", "all:");                // 4, no extension
    write_bytes(dir / "build", "a file named build");     // 18, a file is counted
    write_bytes(dir / ".env", "SECRET=1");                // hidden: not counted
    write_bytes(dir / ".hidden/inside.ts", "x");          // hidden folder: not entered
    write_bytes(dir / "node_modules/dep/index.js", "x");  // ignored
    write_bytes(dir / "vendor/lib.go", "x");              // ignored
    write_bytes(dir / "dist/out.js", "x");                // ignored
    fs::create_symlink(dir / "src", dir / "linked-src");  // links are passed over
    fs::create_symlink(dir / "package.json", dir / "linked.json");

    Json s = stats(dir.str());
    // Keys in byte order.
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"extensions", "stack", "totalDirs", "totalFiles", "totalSizeBytes"}));

    // Ten files count: the first ten written above, whose sizes add up to 52 bytes. The hidden,
    // ignored and linked ones add nothing to any total.
    EXPECT_EQ(s["totalFiles"], 10);
    EXPECT_EQ(s["totalDirs"], 3);  // src, src/lib, docs
    EXPECT_EQ(s["totalSizeBytes"], 2 + 2 + 9 + 10 + 1 + 2 + 3 + 1 + 4 + 18);
    EXPECT_EQ(s["stack"], Json::array({"Node.js", "TypeScript", "Vite"}));

    // json and ts tie at 3, so the list goes through a map and the test does not depend on which
    // comes first. App.TS and README.MD count under their lower-case extensions; Makefile and
    // build have none, which leaves 8 of the 10 files here.
    std::map<std::string, int> ext;
    for (const auto& e : s["extensions"]) ext[e["ext"]] = e["count"];
    EXPECT_EQ(ext, (std::map<std::string, int>{{"json", 3}, {"ts", 3}, {"md", 2}}));
    EXPECT_EQ(s["extensions"][0]["count"], 3);
    // Two places are still fixed by count alone: the first entry has 3 files, and md with 2 comes
    // third.
    EXPECT_EQ(s["extensions"][2].dump(), Json({{"count", 2}, {"ext", "md"}}).dump());
}

// Seven marker files give five names: both Python markers yield one entry, and cargo.toml beside
// Cargo.toml adds no second Rust. The files are empty, so their names alone decide, and the answer
// is sorted and not in the order written.
TEST_F(Stats, StackIsSortedAndUnique) {
    for (const char* marker : {"requirements.txt", "pyproject.toml", "go.mod", "Cargo.toml", "next.config.mjs",
                               "tauri.conf.json", "cargo.toml"})
        write_bytes(dir / marker, "");
    EXPECT_EQ(stats(dir.str())["stack"], Json::array({"Go", "Next.js", "Python", "Rust", "Tauri"}));
}

TEST_F(Stats, TopTenExtensionsMostFrequentFirst) {
    // Twelve extensions with counts 12 down to 1; Unicode lower-casing joins ФАЙЛ and файл.
    for (int i = 0; i < 11; ++i)
        for (int n = 0; n <= 11 - i; ++n) write_bytes(dir / ("f" + std::to_string(n) + ".e" + std::to_string(i)), "");
    // With the loop above, e0 has 12 files and e10 has 2. These two names differ only in case, so
    // they make one more extension with 2 files.
    write_bytes(dir / "a.ФАЙЛ", "");
    write_bytes(dir / "b.файл", "");
    auto exts = stats(dir.str())["extensions"];
    // Twelve extensions exist but ten are returned: e0 with 12 files down to e9 with 3. The two
    // that have 2 files each fall off the end.
    ASSERT_EQ(exts.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(exts[i]["ext"], "e" + std::to_string(i));
        EXPECT_EQ(exts[i]["count"], 12 - i);
    }
    write_bytes(dir / "c.файл", "");
    for (int n = 0; n < 20; ++n) write_bytes(dir / ("g" + std::to_string(n) + ".ФАЙЛ"), "");
    // The extension now has 2 + 1 + 20 = 23 files, more than the 12 of e0, and moves from being
    // cut off to first place under its lower-case spelling.
    EXPECT_EQ(stats(dir.str())["extensions"][0], Json({{"count", 23}, {"ext", "файл"}}));
}

// Builds one chain of folders, d1 down to d11, with a file in each of the last two, to show where
// the walk stops.
TEST_F(Stats, DepthLimit) {
    fs::path deep = dir.path();
    for (int level = 1; level <= 11; ++level) deep /= "d" + std::to_string(level);
    write_bytes(deep / "unseen.txt", "x");
    write_bytes(deep.parent_path() / "seen.txt", "x");  // at depth 10: read
    Json s = stats(dir.str());
    EXPECT_EQ(s["totalDirs"], 11);  // the eleventh level is counted, not entered
    EXPECT_EQ(s["totalFiles"], 1);
}

TEST_F(Stats, ConnectionsAndFailures) {
    write_bytes(dir / "file.txt", "x");
    // With a connectionId that is not null, the answer is the zero result and not an error,
    // whether the path is missing or, as in the next check, a real local folder with a file in it.
    EXPECT_EQ(ok("get_project_stats", {{"path", "/definitely/missing"}, {"connectionId", ""}}), zero());
    EXPECT_EQ(ok("get_project_stats", {{"path", dir.str()}, {"connectionId", "c1"}}), zero());
    // On the local disk a file and a missing path are both errors with the same wording, while an
    // empty folder is a valid project that counts nothing.
    EXPECT_EQ(err("get_project_stats", {{"path", dir.str() + "/file.txt"}}),
              "Not found: Not a directory: " + dir.str() + "/file.txt");
    EXPECT_EQ(err("get_project_stats", {{"path", dir.str() + "/missing"}}),
              "Not found: Not a directory: " + dir.str() + "/missing");
    fs::create_directory(dir / "empty");
    EXPECT_EQ(stats(dir.str() + "/empty"), zero());
}

}  // namespace
