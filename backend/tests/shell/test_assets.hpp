/*
 * Builds an asset table in memory from files a test names. The constructor sorts files and page
 * lists by key, compresses what is not marked raw, and keeps the bytes in its own containers;
 * table() then makes a table over them. The TestAssets object must therefore outlive the tables
 * taken from it.
 */
#pragma once
// A small asset table built in the test from plain files, compressed with the real encoder.
#include <brotli/encode.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "shell/assets/asset_table.hpp"

namespace moriv::assets::testing {

inline std::string brotli(const std::string& in, int quality = 5) {
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
    // The bound is 0 when it would not fit a size_t, so a plain guess stands in.
    if (size == 0) size = in.size() + 64;
    std::string out(size, '\0');
    // size goes in as the room in out and comes back as the length written, to which out is cut
    // below.
    BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                          reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

struct TestFile {
    std::string key;
    std::string content;
    bool raw = false;  // content is already the stored (possibly damaged) stream
};

using Files = std::vector<TestFile>;

// Owns everything the table's views point at.
class TestAssets {
public:
    explicit TestAssets(std::vector<TestFile> files, std::vector<Digest> global = {},
                        std::vector<std::pair<std::string, std::vector<Digest>>> pages = {})
        : global_(std::move(global)) {
        std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.key < b.key; });
        for (auto& f : files) {
            const std::string& key = keys_.emplace_back(std::move(f.key));
            const std::string& d = data_.emplace_back(f.raw ? std::move(f.content) : brotli(f.content));
            // The pointer is taken only once the string is in its final place, because a short
            // string keeps its bytes inside the object and moving it would move them.
            entries_.push_back(AssetEntry{key, reinterpret_cast<const unsigned char*>(d.data()), d.size()});
        }
        std::sort(pages.begin(), pages.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (auto& [key, list] : pages) {
            const std::string& k = keys_.emplace_back(std::move(key));
            const auto& l = page_lists_.emplace_back(std::move(list));
            pages_.push_back(PageDigests{k, l});
        }
    }

    // A copy's entries would still point at the strings of the original.
    TestAssets(const TestAssets&) = delete;
    TestAssets& operator=(const TestAssets&) = delete;

    AssetTable table() const { return AssetTable(entries_, global_, pages_); }

private:
    std::deque<std::string> keys_, data_;  // deque: stable addresses for the views
    std::vector<AssetEntry> entries_;
    std::vector<Digest> global_;
    std::deque<std::vector<Digest>> page_lists_;
    std::vector<PageDigests> pages_;
};

}  // namespace moriv::assets::testing
