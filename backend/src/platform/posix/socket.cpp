#include "platform/socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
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

void close_descriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace moriv::platform
