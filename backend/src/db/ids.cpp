#include "db/ids.hpp"

#include <chrono>

#include "platform/random.hpp"

namespace moriv::db {

Result<std::string> new_uuid_v4() {
    unsigned char b[16];
    if (auto r = platform::fill_random(b); !r) return std::unexpected(AppError::io_errno(r.error()));
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0F]);
    }
    return out;
}

std::int64_t now_seconds() {
    using namespace std::chrono;
    return floor<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace moriv::db
