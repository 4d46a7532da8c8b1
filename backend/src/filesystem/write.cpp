#include "filesystem/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>

#include "filesystem/remote.hpp"

namespace moriv {
namespace {

// The path without its last component; none for a root. "notes.txt" has the empty parent.
std::optional<std::string> parent_of(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || p == "/") return std::nullopt;
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return std::string();
    std::string parent = p.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    return parent.empty() ? std::string("/") : parent;
}

std::string base_name(const std::string& p) {
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Follows a chain of symbolic links to the path that names the real file (which may not exist).
std::expected<std::string, int> resolve_links(std::string target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0) return std::unexpected(errno);
        link.resize(static_cast<std::size_t>(n));
        if (link.front() == '/') {
            target = link;
        } else {
            std::string dir = parent_of(target).value_or("/");
            target = dir.empty() ? link : (dir.back() == '/' ? dir + link : dir + "/" + link);
        }
    }
    return std::unexpected(ELOOP);
}

bool write_all(int fd, const std::string& content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Devices, pipes and sockets are written in place: renaming over them would replace the node.
Result<void> write_in_place(const std::string& target, const std::string& content) {
    int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return std::unexpected(AppError::io_errno(errno));
    bool ok = write_all(fd, content);
    int err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (!ok) return std::unexpected(AppError::io_errno(err));
    return {};
}

std::string temp_name(const std::string& dir, const std::string& base, std::uint64_t salt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".moriv-%012llx.tmp", static_cast<unsigned long long>(salt & 0xFFFFFFFFFFFFull));
    std::string name = base.size() > 200 ? std::string(suffix) : "." + base + suffix;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

Result<void> write_local_file(const std::string& path, const std::string& content) {
    if (path.empty()) return std::unexpected(AppError::io_errno(ENOENT));
    if (auto parent = parent_of(path)) {
        struct stat st{};
        if (::stat(parent->c_str(), &st) != 0)
            return std::unexpected(AppError::not_found("Parent directory does not exist: " + *parent));
    }

    auto resolved = resolve_links(path);
    if (!resolved) return std::unexpected(AppError::io_errno(resolved.error()));
    const std::string& target = *resolved;

    struct stat existing{};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(AppError::io_errno(EISDIR));
    if (exists && !S_ISREG(existing.st_mode)) return write_in_place(target, content);

    std::string dir = parent_of(target).value_or("/");
    if (dir.empty()) dir.push_back('.');
    std::string base = base_name(target);

    std::random_device rd;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temp_name(dir, base, (static_cast<std::uint64_t>(rd()) << 32) ^ rd());
        // 0666 lets the umask decide, as a plain create would, for a file that is new.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return std::unexpected(AppError::io_errno(errno));
    }
    if (fd < 0) return std::unexpected(AppError::io_errno(EEXIST));

    auto fail = [&](int err) -> Result<void> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(AppError::io_errno(err));
    };
    if (exists) {
        // Owner first: a change of owner clears set-id bits that the mode then restores.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            (void)::fchown(fd, existing.st_uid, existing.st_gid);
        if (::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
    }
    if (!write_all(fd, content)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);

    // Make the rename itself durable; the content is already safe, so a failure here is not one.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Result<void> write_file(std::string path, std::string content, std::optional<std::string> connection_id,
                        SshManager& ssh) {
    if (connection_id) return write_remote_file(ssh, *connection_id, path, content);
    return write_local_file(path, content);
}

}  // namespace moriv
