/*
 * Makes row ids from random bytes and reads the wall clock for row times.
 */
#include "db/ids.hpp"

#include <chrono>

#include "platform/number_text.hpp"
#include "platform/random.hpp"

namespace moriv::db {

Result<std::string> new_uuid_v4() {
    unsigned char b[16];
    if (auto r = platform::fill_random(b); !r) return std::unexpected(AppError::io_errno(r.error()));
    // The high half of byte 6 becomes the version: 0xAB turns into 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // The top two bits become the variant, binary 10: 0xFF turns into 0xBF.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string out = platform::hex_encode(b);
    // Back to front, so a dash put in does not shift the places still to come.
    for (std::size_t at : {20, 16, 12, 8}) out.insert(at, 1, '-');
    return out;
}

std::int64_t now_seconds() {
    using namespace std::chrono;
    // floor rounds down before the epoch too: half a second before it gives -1, not 0.
    return floor<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace moriv::db
