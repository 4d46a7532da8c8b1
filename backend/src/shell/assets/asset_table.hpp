#pragma once
// The embedded front end: brotli streams keyed by asset path, and the digests of its scripts.
// Everything here is a view into data that lives for the whole process (the generated table),
// so the table itself is cheap to build and never copies the compressed bytes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::assets {

struct AssetEntry {
    std::string_view key;  // "/index.html", "/assets/index-uvcVmMrB.css", ...
    const unsigned char* data;
    std::size_t size;

    std::span<const unsigned char> compressed() const { return {data, size}; }
};

enum class DigestKind { Script, Style };

struct Digest {
    DigestKind kind;
    std::string_view source;  // a complete source expression: "'sha256-…'"
};

struct PageDigests {
    std::string_view key;
    std::span<const Digest> digests;
};

class AssetTable {
public:
    // `entries` must be sorted by key in byte order without duplicates; the generator emits them
    // that way so lookups are a binary search over static data. Throws std::invalid_argument
    // otherwise (a broken build, never a run-time condition).
    AssetTable(std::span<const AssetEntry> entries, std::span<const Digest> global_digests,
               std::span<const PageDigests> page_digests);

    // The inflated bytes of the asset, or nothing when the key is unknown or its stream is damaged.
    std::optional<std::string> get(std::string_view key) const;
    const AssetEntry* find(std::string_view key) const;

    // Every entry with its compressed data, in table order.
    std::span<const AssetEntry> entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

    // The global list followed by the page's own list (none when the page has no list).
    std::vector<Digest> digests_for(std::string_view key) const;
    std::span<const Digest> global_digests() const { return global_; }

private:
    std::span<const AssetEntry> entries_;
    std::span<const Digest> global_;
    std::span<const PageDigests> pages_;
};

// Inflates a raw brotli stream in 4096-byte steps; nothing when the stream is damaged or truncated.
std::optional<std::string> inflate(std::span<const unsigned char> compressed);

}  // namespace moriv::assets
