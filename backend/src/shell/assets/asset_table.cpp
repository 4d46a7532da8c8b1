/*
 * Finds embedded files by key and unpacks them on demand. The constructor checks the order that
 * the binary searches depend on, and the table does not change afterwards. Each lookup inflates
 * its stream anew, as no result is cached. Entries and digests are held as spans, so the arrays
 * behind them must outlive the table.
 */
#include "shell/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace moriv::assets {

namespace {

template <class T>
bool strictly_sorted(std::span<const T> items) {
    // Searches for the first neighbouring pair that does not ascend, so equal keys fail just as
    // reversed ones do. Zero or one item passes.
    return std::adjacent_find(items.begin(), items.end(), [](const T& a, const T& b) { return !(a.key < b.key); }) ==
           items.end();
}

template <class T>
const T* binary_find(std::span<const T> items, std::string_view key) {
    auto it =
        std::lower_bound(items.begin(), items.end(), key, [](const T& e, std::string_view k) { return e.key < k; });
    // lower_bound stops at the first key not below the wanted one, which may be a larger key or
    // the end, hence both checks.
    return it != items.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const Digest> global_digests,
                       std::span<const PageDigests> page_digests)
    : entries_(entries), global_(global_digests), pages_(page_digests) {
    // The global digests need no such check: they are copied whole and not searched.
    if (!strictly_sorted(entries_)) throw std::invalid_argument("asset entries are not sorted by key");
    if (!strictly_sorted(pages_)) throw std::invalid_argument("page digest lists are not sorted by key");
}

const AssetEntry* AssetTable::find(std::string_view key) const { return binary_find(entries_, key); }

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const AssetEntry* e = find(key);
    if (!e) return std::nullopt;
    return inflate(e->compressed());
}

std::vector<Digest> AssetTable::digests_for(std::string_view key) const {
    std::vector<Digest> out(global_.begin(), global_.end());
    if (const PageDigests* p = binary_find(pages_, key)) out.insert(out.end(), p->digests.begin(), p->digests.end());
    return out;
}

std::optional<std::string> inflate(std::span<const unsigned char> compressed) {
    constexpr std::size_t kStep = 4096;
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!dec) return std::nullopt;

    std::string out;
    out.reserve(compressed.size());
    const std::uint8_t* next_in = compressed.data();
    std::size_t avail_in = compressed.size();
    std::uint8_t step[kStep];
    for (;;) {
        std::uint8_t* next_out = step;
        std::size_t avail_out = kStep;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Output is taken before the result is examined, because the call that reports success can
        // also deliver the last bytes. An asset of 10000 bytes arrives as 4096, 4096 and 1808. The
        // decoder advances next_in and avail_in itself, so the next round resumes where this one
        // stopped.
        out.append(reinterpret_cast<const char*>(step), kStep - avail_out);
        switch (r) {
            case BROTLI_DECODER_RESULT_SUCCESS: return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
            // All input is already given, so wanting more means the stream was cut short.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_ERROR:
            default: return std::nullopt;
        }
    }
}

}  // namespace moriv::assets
