#include "filesystem/read.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "filesystem/remote.hpp"
#include "filesystem/text.hpp"

namespace moriv {
namespace {

struct RawEntry {
    std::string name;  // bytes as the file system holds them
    bool is_dir;
};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Joins by the platform's rule: no separator is added after a trailing "/".
std::string join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

bool is_listed_name(std::string_view name) {
    if (!name.empty() && name.front() == '.') return false;
    return std::find(std::begin(UNLISTED_NAMES), std::end(UNLISTED_NAMES), name) == std::end(UNLISTED_NAMES);
}

bool dir_entry_order(bool a_dir, std::string_view a_name, bool b_dir, std::string_view b_name) {
    if (a_dir != b_dir) return a_dir;
    // string_view compares through char_traits<char>, which orders as unsigned char.
    return a_name < b_name;
}

Result<std::vector<FileEntry>> read_local_dir(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(AppError::not_found("Not a directory: " + path));

    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) return std::unexpected(AppError::io_errno(errno));

    std::vector<RawEntry> raw;
    while (true) {
        errno = 0;
        dirent* d = ::readdir(dir.get());
        if (!d) break;  // the end, or a failing step: what was read so far is listed
        std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        bool is_dir = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            // Some file systems leave the type out of the listing; a link still never counts.
            struct stat est{};
            is_dir = ::fstatat(::dirfd(dir.get()), d->d_name, &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(est.st_mode);
        }
        raw.push_back({std::string(name), is_dir});
    }
    std::stable_sort(raw.begin(), raw.end(), [](const RawEntry& a, const RawEntry& b) {
        return dir_entry_order(a.is_dir, a.name, b.is_dir, b.name);
    });

    std::vector<FileEntry> out;
    for (const auto& e : raw) {
        std::string name = utf8_lossy(e.name);
        if (!is_listed_name(name)) continue;
        out.push_back({name, utf8_lossy(join(path, e.name)), e.is_dir});
    }
    return out;
}

Result<std::string> read_local_file(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(AppError::not_found("Not a file: " + path));
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(AppError::io_errno(errno));
    if (static_cast<std::uint64_t>(st.st_size) > MAX_READ_BYTES)
        return std::unexpected(AppError::other("File too large (>1MB)"));

    // Non-blocking, so a path swapped for a FIFO since the test cannot hold the task; the limit is
    // held while reading too, for files that grow meanwhile or report no size (as /proc files do).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(AppError::io_errno(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(AppError::not_found("Not a file: " + path));
    }
    std::string bytes;
    char buf[65536];
    while (true) {
        if (bytes.size() > MAX_READ_BYTES) {
            ::close(fd);
            return std::unexpected(AppError::other("File too large (>1MB)"));
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return std::unexpected(AppError::io_errno(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!is_valid_utf8(bytes)) return std::unexpected(AppError::io(std::string("stream did not contain valid UTF-8")));
    return bytes;
}

Result<std::vector<FileEntry>> read_dir(std::string path, std::optional<std::string> connection_id, SshManager& ssh) {
    if (connection_id) return read_remote_dir(ssh, *connection_id, path);
    return read_local_dir(path);
}

Result<std::string> read_file(std::string path, std::optional<std::string> connection_id, SshManager& ssh) {
    if (connection_id) return read_remote_file(ssh, *connection_id, path);
    return read_local_file(path);
}

}  // namespace moriv
