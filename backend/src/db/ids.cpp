#include "db/ids.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

namespace moriv::db {

namespace {

// Fills the buffer from getrandom, falling back to /dev/urandom where the call is missing.
Result<void> os_random(unsigned char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::getrandom(buf + got, n - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == ENOSYS) break;
        return std::unexpected(AppError::io_errno(errno));
    }
    if (got == n) return {};
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(AppError::io_errno(errno));
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        int err = r < 0 ? errno : EIO;
        ::close(fd);
        return std::unexpected(AppError::io_errno(err));
    }
    ::close(fd);
    return {};
}

}  // namespace

Result<std::string> new_uuid_v4() {
    unsigned char b[16];
    if (auto r = os_random(b, sizeof b); !r) return std::unexpected(r.error());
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
