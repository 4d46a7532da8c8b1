/*
 * Thin wrappers over stream socket and descriptor calls that return errno as the error value;
 * descriptors made here are close-on-exec.
 */
#include "platform/socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace moriv::platform {

std::expected<int, int> open_stream_socket(int family) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<int, int> duplicate_descriptor(int fd) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(errno);
    return copy;
}

void shutdown_socket(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Sends two buffers in one call without waiting. The count may be short or 0, and the caller must
// send the rest.
std::expected<std::size_t, int> send_now(int fd, const char* first, std::size_t first_len, const char* second,
                                         std::size_t second_len) {
    iovec v[2];
    int k = 0;
    // Empty parts are left out: lengths 0 and 5 give one entry, holding `second`.
    if (first_len > 0) v[k++] = iovec{const_cast<char*>(first), first_len};
    if (second_len > 0) v[k++] = iovec{const_cast<char*>(second), second_len};
    if (k == 0) return 0;
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = static_cast<std::size_t>(k);
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE.
    ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return std::unexpected(errno);
}

void close_descriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace moriv::platform
