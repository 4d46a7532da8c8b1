/*
 * Checks the recursive listing of a project's files, mostly through the command and once by
 * calling find_project_files directly to set a small bound. Each test builds a tree in its own
 * temporary folder and compares what comes back.
 */
#include <algorithm>

#include "filesystem/project_files.hpp"
#include "support/file_commands.hpp"

using namespace moriv;
using namespace moriv::test;

namespace {

struct ProjectFiles : CommandFixture {
    TempDir dir;
    Json list(const std::string& path) { return ok("list_project_files", {{"path", path}, {"connectionId", nullptr}}); }
};

// Sorts the paths, so the tests do not depend on the order of the walk, and checks on the way that
// no entry is a folder.
std::vector<std::string> paths_of(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        EXPECT_EQ(e.at("isDir"), false);
        out.push_back(e.at("path").get<std::string>());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(ProjectFiles, FilesAtAnyDepthWithoutTheSkippedFolders) {
    write_bytes(dir / "README.md", "r");
    write_bytes(dir / "src/app/deep/нужный файл.ts", "x");
    write_bytes(dir / "src/main.ts", "x");
    write_bytes(dir / ".env", "hidden");
    write_bytes(dir / ".git/config", "x");
    write_bytes(dir / "node_modules/dep/index.js", "x");
    write_bytes(dir / "dist/out.js", "x");
    // The link is neither followed nor listed, so main.ts appears once, under its real folder.
    fs::create_symlink(dir / "src", dir / "linked-src");
    Json entries = list(dir.str());
    EXPECT_EQ(paths_of(entries),
              (std::vector<std::string>{dir.str() + "/README.md", dir.str() + "/src/app/deep/нужный файл.ts",
                                        dir.str() + "/src/main.ts"}));
    for (const auto& e : entries) {
        std::string path = e.at("path");
        EXPECT_EQ(e.at("name").get<std::string>(), path.substr(path.rfind('/') + 1));
    }
}

TEST_F(ProjectFiles, BoundedInCount) {
    for (int i = 0; i < 30; ++i) write_bytes(dir / ("f" + std::to_string(i) + ".txt"), "x");
    // With 30 files and a bound of 25 the listing stops at 25 and still succeeds. Which 25 is left
    // open; the command's own bound lies at 30 or above.
    EXPECT_EQ(find_project_files(local_host(), dir.str(), 25).value().size(), 25u);
    EXPECT_EQ(list(dir.str()).size(), 30u);
}

TEST_F(ProjectFiles, ConnectionsAndFailures) {
    write_bytes(dir / "file.txt", "x");
    // With a connection named, the answer is an empty list and not an error, although the local
    // folder holds a file.
    EXPECT_EQ(ok("list_project_files", {{"path", dir.str()}, {"connectionId", "c1"}}), Json::array());
    EXPECT_EQ(err("list_project_files", {{"path", dir.str() + "/file.txt"}}),
              "Not found: Not a directory: " + dir.str() + "/file.txt");
    EXPECT_EQ(err("list_project_files", {{"path", dir.str() + "/missing"}}),
              "Not found: Not a directory: " + dir.str() + "/missing");
}

}  // namespace
