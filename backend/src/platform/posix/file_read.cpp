#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace moriv::platform {

namespace {

std::unexpected<FileReadError> fail(FileReadError::Kind kind, int err = 0) { return std::unexpected(FileReadError{kind, err}); }

}  // namespace

std::expected<std::string, FileReadError> read_regular_file(const std::string& path, std::uint64_t limit) {
    using Kind = FileReadError::Kind;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return fail(Kind::NotRegular, errno);
    if (S_ISDIR(st.st_mode)) return fail(Kind::NotRegular, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(Kind::NotRegular);
    if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(Kind::TooLarge);

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(Kind::Os, errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(Kind::NotRegular);
    }
    std::string bytes;
    char buf[65536];
    while (true) {
        if (bytes.size() > limit) {
            ::close(fd);
            return fail(Kind::TooLarge);
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(Kind::Os, err);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace moriv::platform
