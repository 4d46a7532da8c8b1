#include "platform/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace moriv::platform {
namespace {

std::unexpected<SaveError> failed(int err) {
    return std::unexpected(SaveError{SaveError::Kind::System, std::error_code(err, std::system_category()), {}});
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; the error of close, or 0.
    int close() {
        int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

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

// Writes everything from offset 0; errno tells why it stopped.
bool write_all(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string temp_name(const std::string& dir, const std::string& base, std::uint64_t salt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".moriv-%012llx.tmp",
                  static_cast<unsigned long long>(salt & 0xFFFFFFFFFFFFull));
    std::string name = base.size() > 200 ? std::string(suffix) : "." + base + suffix;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The names of the file's extended attributes (none where the file system keeps none).
std::optional<std::vector<std::string>> attribute_names(int fd) {
    for (int tries = 0; tries < 8; ++tries) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        std::string list(static_cast<std::size_t>(size), '\0');
        ssize_t n = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
        if (n < 0 && errno == ERANGE) continue;  // it grew meanwhile
        if (n < 0) return std::nullopt;
        list.resize(static_cast<std::size_t>(n));
        std::vector<std::string> names;
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find('\0', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return names;
    }
    return std::nullopt;
}

std::optional<std::string> attribute_value(int fd, const std::string& name) {
    for (int tries = 0; tries < 8; ++tries) {
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        ssize_t n = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (n < 0 && errno == ERANGE) continue;
        if (n < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(n));
        return value;
    }
    return std::nullopt;
}

// Gives the new file exactly the original's extended attributes (ACLs are some); false when one
// cannot be carried over, or one the new file took from its folder cannot be taken away.
bool carry_attributes(int from, int to) {
    auto names = attribute_names(from);
    if (!names) return false;
    for (const auto& name : *names) {
        auto value = attribute_value(from, name);
        if (!value) return false;
        if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) {
            // One the new file already holds with the same value (a security label, say) is fine.
            if (attribute_value(to, name) != value) return false;
        }
    }
    auto now = attribute_names(to);
    if (!now) return false;
    for (const auto& name : *now) {
        if (std::find(names->begin(), names->end(), name) != names->end()) continue;
        if (::fremovexattr(to, name.c_str()) != 0) return false;
    }
    return true;
}

// The file's own inode keeps its links, owner and attributes. Overwriting before truncating keeps
// the old tail rather than nothing when the write stops part-way.
std::expected<void, SaveError> write_in_place(Fd& fd, std::string_view content) {
    if (!write_all(fd.get(), content)) return failed(errno);
    if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) return failed(errno);
    if (::fsync(fd.get()) != 0) return failed(errno);
    if (int err = fd.close()) return failed(err);
    return {};
}

struct Original {
    Fd& fd;
    struct stat st;
};

enum class Replaced { Done, WriteInPlace };

// The atomic replace: a temporary file beside the target, flushed, renamed over it. With an
// original, the new file must take its owner, group, mode and attributes, or the caller writes
// in place instead; the same when no file can be made in the folder or the name cannot be
// replaced (a file mounted over, say).
std::expected<Replaced, SaveError> replace(const std::string& target, std::string_view content,
                                           const std::optional<Original>& original, unsigned new_file_mode) {
    std::string dir = parent_of(target).value_or("/");
    if (dir.empty()) dir.push_back('.');
    const std::string base = base_name(target);
    auto in_place_on = [&](int err) { return original && (err == EACCES || err == EPERM || err == EROFS); };

    std::random_device rd;
    std::string temp;
    Fd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temp = temp_name(dir, base, (static_cast<std::uint64_t>(rd()) << 32) ^ rd());
        // For a file that is new, the umask decides with the mode asked for, as a plain create would.
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        original ? 0600 : static_cast<mode_t>(new_file_mode)));
        if (fd || errno == EEXIST) continue;
        if (in_place_on(errno)) return Replaced::WriteInPlace;
        return failed(errno);
    }
    if (!fd) return failed(EEXIST);

    auto drop = [&] { ::unlink(temp.c_str()); };
    if (original) {
        const struct stat& want = original->st;
        // Owner first: a change of owner clears set-id bits that the mode then restores.
        struct stat got{};
        if (::fstat(fd.get(), &got) == 0 && (got.st_uid != want.st_uid || got.st_gid != want.st_gid))
            (void)::fchown(fd.get(), want.st_uid, want.st_gid);
        bool same = ::fchmod(fd.get(), want.st_mode & 07777) == 0 && carry_attributes(original->fd.get(), fd.get()) &&
                    ::fstat(fd.get(), &got) == 0 && got.st_uid == want.st_uid && got.st_gid == want.st_gid &&
                    (got.st_mode & 07777) == (want.st_mode & 07777);
        if (!same) {
            drop();
            return Replaced::WriteInPlace;
        }
    }
    if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0) {
        int err = errno;
        drop();
        return failed(err);
    }
    if (int err = fd.close()) {
        drop();
        return failed(err);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        drop();
        if (original && (in_place_on(err) || err == EBUSY || err == EXDEV)) return Replaced::WriteInPlace;
        return failed(err);
    }
    // Make the rename itself durable; the content is already safe, so a failure here is not one.
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
    return Replaced::Done;
}

// The real name of `target` (a name that is no link, whose file may not exist yet): every folder
// link on the way resolved.
std::expected<std::string, int> real_name(const std::string& target) {
    if (char* real = ::realpath(target.c_str(), nullptr)) {
        std::string out(real);
        ::free(real);
        return out;
    }
    if (errno != ENOENT) return std::unexpected(errno);
    std::string dir = parent_of(target).value_or("/");
    if (dir.empty()) dir = ".";
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real) return std::unexpected(errno);
    std::string out(real);
    ::free(real);
    return out.back() == '/' ? out + base_name(target) : out + "/" + base_name(target);
}

bool lies_in(const std::string& real, const std::string& folder) {
    if (folder == "/") return true;
    return real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0 && real[folder.size()] == '/';
}

}  // namespace

std::expected<void, SaveError> save_file(const std::string& path, std::string_view content, const std::string* within,
                                         unsigned new_file_mode) {
    if (path.empty()) return failed(ENOENT);
    if (auto parent = parent_of(path)) {
        struct stat st{};
        if (::stat(parent->c_str(), &st) != 0)
            return std::unexpected(SaveError{SaveError::Kind::ParentMissing, {}, *parent});
    }
    auto resolved = resolve_links(path);
    if (!resolved) return failed(resolved.error());
    const std::string& target = *resolved;
    if (within) {
        auto folder = real_name(*within);
        if (!folder) return failed(folder.error());
        auto real = real_name(target);
        if (!real) return failed(real.error());
        if (!lies_in(*real, *folder)) return std::unexpected(SaveError{SaveError::Kind::OutsideFolder, {}, *real});
    }

    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return failed(errno);
        auto made = replace(target, content, std::nullopt, new_file_mode);
        if (!made) return std::unexpected(made.error());
        return {};
    }
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);
    // Pipes, sockets and devices are no editor's file; a pipe would hold the writer for ever.
    if (!S_ISREG(st.st_mode)) return std::unexpected(SaveError{SaveError::Kind::NotAFile, {}, {}});

    // Opening it for writing asks, as a direct write would, whether the user may write it.
    Fd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return failed(errno);
    if (::fstat(fd.get(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return std::unexpected(SaveError{SaveError::Kind::NotAFile, {}, {}});
    // Renaming over one of several names would leave the others with the old content: wanted only
    // where those names may lie outside the folder the file must stay in.
    const bool shared = st.st_nlink > 1;
    if (shared && !within) return write_in_place(fd, content);

    auto replaced = replace(target, content, Original{fd, st}, new_file_mode);
    if (!replaced) return std::unexpected(replaced.error());
    if (*replaced == Replaced::WriteInPlace) {
        if (shared) return std::unexpected(SaveError{SaveError::Kind::SharedFile, {}, {}});
        return write_in_place(fd, content);
    }
    return {};
}

std::error_code create_private_folders(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        // An existing non-folder on the way makes the next step fail with "Not a directory".
        if (errno != EEXIST) return {errno, std::system_category()};
    }
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return {errno, std::system_category()};
    return S_ISDIR(st.st_mode) ? std::error_code() : std::error_code(EEXIST, std::system_category());
}

std::error_code ensure_private_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return {errno, std::system_category()};
    ::close(fd);
    keep_to_owner(file);
    return {};
}

void keep_to_owner(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0)
        ::chmod(file.c_str(), st.st_mode & 0700);
}

}  // namespace moriv::platform
