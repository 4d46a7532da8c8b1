/*
 * Reads regular files, either whole up to a size limit or just their first bytes. Both readers
 * open without blocking and check the type on the open descriptor, so a pipe is turned away rather
 * than waited on. With the wipe option the read buffer and outgrown strings are zeroed, and wiping
 * the returned string is left to the caller.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <cerrno>

namespace moriv::platform {

namespace {

std::unexpected<FileReadError> fail(FileReadError::Kind kind, int err = 0) {
    return std::unexpected(FileReadError{kind, err});
}

}  // namespace

// Covers the capacity and not just the size, as earlier, longer contents may have left bytes
// behind the end.
void wipe(std::string& bytes) {
    if (bytes.capacity() > 0) ::explicit_bzero(bytes.data(), bytes.capacity());
    bytes.clear();
}

std::expected<std::string, FileReadError> read_regular_file(const std::string& path, std::uint64_t limit,
                                                            ReadOptions options) {
    using Kind = FileReadError::Kind;
    struct stat st{};
    // Checked by path first, because merely opening a device can have effects.
    if (::stat(path.c_str(), &st) != 0) return fail(Kind::NotRegular, errno);
    if (S_ISDIR(st.st_mode)) return fail(Kind::NotRegular, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(Kind::NotRegular);
    if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(Kind::TooLarge);

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(Kind::Os, errno);
    // The path may name something else since the stat above; only the descriptor tells what was
    // really opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(Kind::NotRegular);
    }
    std::string bytes;
    char buf[65536];
    // Room for the whole file at once, so that a secret is never copied by the string growing.
    if (options.wipe)
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit)) +
                      1);
    // The error is built from errno before this runs, so close cannot overwrite it.
    auto done = [&](std::unexpected<FileReadError> e) {
        ::close(fd);
        if (options.wipe) {
            wipe(bytes);
            ::explicit_bzero(buf, sizeof buf);
        }
        return e;
    };
    while (true) {
        // The file may have grown since its size was checked, so the bytes read are counted as
        // well. With a limit of 100, a file grown to 150 bytes is read in one go and refused on
        // the next pass.
        if (bytes.size() > limit) return done(fail(Kind::TooLarge));
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done(fail(Kind::Os, errno));
        if (n == 0) break;
        const auto got = static_cast<std::size_t>(n);
        if (options.wipe && bytes.size() + got > bytes.capacity()) {
            // Grown by hand for a file larger than it said: the old buffer is zeroed, not just freed.
            std::string bigger;
            bigger.reserve(std::max(bytes.capacity() * 2, bytes.size() + got));
            bigger.append(bytes);
            wipe(bytes);
            bytes = std::move(bigger);
        }
        bytes.append(buf, got);
    }
    ::close(fd);
    if (options.wipe) ::explicit_bzero(buf, sizeof buf);
    return bytes;
}

std::expected<std::string, FileReadError> read_file_head(const std::string& path, std::size_t count) {
    using Kind = FileReadError::Kind;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(Kind::NotRegular, errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(Kind::NotRegular);
    }
    std::string head(count, '\0');
    ssize_t n;
    do n = ::read(fd, head.data(), head.size());
    while (n < 0 && errno == EINTR);
    // Saved at once, since close may change errno.
    int err = errno;
    ::close(fd);
    if (n < 0) return fail(Kind::Os, err);
    // A file shorter than count gives a shorter string, and an empty file an empty one.
    head.resize(static_cast<std::size_t>(n));
    return head;
}

}  // namespace moriv::platform
