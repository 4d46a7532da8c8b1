// Writing the deletion marker over a setting that held an earlier version's secret: the old text
// is gone from the database file and its write-ahead log, not only from the row.
#include <fstream>
#include <iterator>

#include "support.hpp"

using namespace moriv;
using moriv::test::DbTest;

namespace {

using RemovedSetting = DbTest;

// Every byte of every file SQLite keeps in the folder (database, log, shared memory).
std::string all_file_bytes(const std::filesystem::path& folder) {
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        out.append(std::istreambuf_iterator<char>(f), {});
    }
    return out;
}

}  // namespace

TEST_F(RemovedSetting, TheOldTextLeavesTheFile) {
    // Long enough to spill onto an overflow page, like a session with its user record.
    std::string secret = "refresh-SECRET-";
    while (secret.size() < 6000) secret += "0123456789abcdef";
    ok("db_set_setting", {{"key", "sb-x-auth-token"}, {"value", secret}});
    ok("db_set_setting", {{"key", "other"}, {"value", "kept"}});
    ASSERT_NE(all_file_bytes(dir.path()).find("refresh-SECRET-"), std::string::npos);

    ok("db_set_setting", {{"key", "sb-x-auth-token"}, {"value", "__removed__"}});
    EXPECT_EQ(ok("db_get_setting", {{"key", "sb-x-auth-token"}}), "__removed__");
    EXPECT_EQ(ok("db_get_setting", {{"key", "other"}}), "kept");
    EXPECT_EQ(all_file_bytes(dir.path()).find("refresh-SECRET-"), std::string::npos);

    // Later ordinary writes still work and are not slowed by wiping.
    ok("db_set_setting", {{"key", "other"}, {"value", "changed"}});
    EXPECT_EQ(ok("db_get_setting", {{"key", "other"}}), "changed");
    EXPECT_EQ(scalar("PRAGMA secure_delete"), 0);
}
