/*
 * Builds small asset tables and checks what a caller gets back for a key: the inflated bytes, the
 * entries in order, or the digests. Most tables come from TestAssets, which takes a plain list of
 * files and hands out an AssetTable through table(). A file marked true is stored as given, which
 * is how broken Brotli streams get into a table. The order test also calls the AssetTable
 * constructor directly, to give it keys in an order it must refuse.
 */
#include <gtest/gtest.h>

#include <random>

#include "shell/test_assets.hpp"

using namespace moriv::assets;
using moriv::assets::testing::brotli;
using moriv::assets::testing::Files;
using moriv::assets::testing::TestAssets;

namespace {

// Incompressible and larger than many 4096-byte steps.
std::string noise(std::size_t n) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

}  // namespace

TEST(AssetTable, GetInflatesWholeFilesOfAnySize) {
    std::string big = noise(300'000);
    std::string text(2'000'000, 'a');  // inflates to far more than its compressed length
    TestAssets assets(Files{{"/big.bin", big}, {"/empty.txt", ""}, {"/text.txt", text}});
    AssetTable table = assets.table();
    EXPECT_EQ(table.get("/big.bin"), big);
    // An empty file is present and yields an empty string, unlike a missing key, which yields no
    // value.
    EXPECT_EQ(table.get("/empty.txt"), "");
    EXPECT_EQ(table.get("/text.txt"), text);
    EXPECT_FALSE(table.get("/missing"));
    EXPECT_FALSE(table.get("big.bin"));
    EXPECT_FALSE(table.get("/BIG.bin"));  // keys match byte for byte
}

TEST(AssetTable, DamagedStreamsCountAsMissing) {
    std::string whole = brotli(noise(50'000));
    TestAssets assets(Files{{"/cut.bin", whole.substr(0, whole.size() / 2), true},
                            {"/garbage.bin", "\xff\xff\xff\xff not brotli", true},
                            {"/nothing.bin", "", true}});
    AssetTable table = assets.table();
    // The key is still listed: find does not inflate, so only get notices that the stream ends
    // halfway.
    EXPECT_TRUE(table.find("/cut.bin"));
    EXPECT_FALSE(table.get("/cut.bin"));
    EXPECT_FALSE(table.get("/garbage.bin"));
    // Zero stored bytes are not a Brotli stream; even an empty file compresses to at least one
    // byte.
    EXPECT_FALSE(table.get("/nothing.bin"));
}

TEST(AssetTable, IteratesInTableOrderAndRejectsUnsortedEntries) {
    TestAssets assets(Files{{"/b", "2"}, {"/a", "1"}, {"/c", "3"}});
    AssetTable table = assets.table();
    std::vector<std::string_view> keys;
    for (const auto& e : table.entries()) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"/a", "/b", "/c"}));

    static const unsigned char d[] = {0};
    const AssetEntry unsorted[] = {{"/b", d, 1}, {"/a", d, 1}};
    // Equal neighbours are refused too, so keys must rise strictly.
    const AssetEntry duplicated[] = {{"/a", d, 1}, {"/a", d, 1}};
    EXPECT_THROW(AssetTable(unsorted, {}, {}), std::invalid_argument);
    EXPECT_THROW(AssetTable(duplicated, {}, {}), std::invalid_argument);
}

TEST(AssetTable, DigestsForAKeyAreTheGlobalListThenThePageList) {
    const Digest g1{DigestKind::Script, "'sha256-g1'"}, g2{DigestKind::Script, "'sha256-g2'"};
    // A style digest beside script ones shows that the lookup does not filter by kind.
    const Digest own{DigestKind::Style, "'sha256-own'"};
    TestAssets assets(Files{{"/index.html", "x"}, {"/splash.html", "y"}}, {g1, g2},
                      {{"/index.html", {own}}, {"/splash.html", {}}});
    AssetTable table = assets.table();
    auto sources = [&](std::string_view key) {
        std::vector<std::string_view> out;
        for (const auto& d : table.digests_for(key)) out.push_back(d.source);
        return out;
    };
    EXPECT_EQ(sources("/index.html"), (std::vector<std::string_view>{"'sha256-g1'", "'sha256-g2'", "'sha256-own'"}));
    EXPECT_EQ(sources("/splash.html"), (std::vector<std::string_view>{"'sha256-g1'", "'sha256-g2'"}));
    // A page without a list of its own gets the same two global digests as one whose list is
    // empty.
    EXPECT_EQ(sources("/other.html"), (std::vector<std::string_view>{"'sha256-g1'", "'sha256-g2'"}));
}
