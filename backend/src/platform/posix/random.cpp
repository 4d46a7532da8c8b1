/*
 * Fills buffers with random bytes from the kernel, with getrandom first and /dev/urandom where
 * that call does not exist, and offers the same bytes as hex text.
 */
#include "platform/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/number_text.hpp"

namespace moriv::platform {

// An empty span succeeds without any system call. On an error the buffer may be partly filled, so
// its content must not be used.
std::expected<void, int> fill_random(std::span<unsigned char> out) {
    std::size_t got = 0;
    const std::size_t n = out.size();
    unsigned char* buf = out.data();
    while (got < n) {
        ssize_t r = ::getrandom(buf + got, n - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == ENOSYS) break;
        return std::unexpected(errno);
    }
    if (got == n) return {};
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // Continues at `got`, keeping what getrandom already delivered.
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // End of file sets no errno, so EIO stands in for it.
        int err = r < 0 ? errno : EIO;
        ::close(fd);
        return std::unexpected(err);
    }
    ::close(fd);
    return {};
}

std::expected<std::string, int> random_hex(std::size_t bytes) {
    std::vector<unsigned char> b(bytes);
    if (auto r = fill_random(b); !r) return std::unexpected(r.error());
    return hex_encode(b);
}

}  // namespace moriv::platform
