/*
 * Replaces a program file on disk and starts a program in place of the current process. The
 * replacement goes to a temporary file in the target's own directory, is flushed, read back and
 * passed to the caller's check, and only then renamed over the target. An error before the rename
 * returns early with the target untouched, and the guard object removes the temporary file.
 * Starting a program returns to the caller only when it failed.
 */
#include "platform/program_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace moriv::platform {

namespace fs = std::filesystem;

namespace {

std::string sys(const std::string& step) { return step + ": " + std::strerror(errno); }

// Closes and, unless released, removes the temporary file.
struct TempFile {
    int fd = -1;
    std::string path;
    bool keep = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

}  // namespace

std::expected<fs::path, std::string> current_executable() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot find the running program: " + ec.message());
    return p;
}

std::expected<void, std::string> replace_file(
    const fs::path& target, std::string_view content,
    const std::function<std::expected<void, std::string>(const std::string&)>& check) {
    struct stat st{};
    // lstat does not follow a symbolic link, so a link is refused below; the rename would replace
    // the link itself, not the file it points to.
    if (::lstat(target.c_str(), &st) != 0) return std::unexpected(sys("cannot read " + target.string()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(target.string() + " is not a single regular file");
    // A bare file name has an empty parent, so "." stands in. The temporary file must share the
    // target's directory because rename cannot cross file systems.
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    struct statvfs vfs{};
    if (::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return std::unexpected(dir.string() + " is on a read-only file system");
    if (::access(dir.c_str(), W_OK) != 0 || ::access(target.c_str(), W_OK) != 0)
        return std::unexpected(sys(target.string() + " is not writable by this user"));

    TempFile tmp;
    std::string pattern = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
    tmp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (tmp.fd < 0) return std::unexpected(sys("cannot create a file beside " + target.string()));
    // Set only once the file exists, so the destructor never unlinks a name that was not created
    // here.
    tmp.path = pattern;
    // A write may take only part of the content; `done` carries the offset into the next round.
    for (std::size_t done = 0; done < content.size();) {
        ssize_t n = ::write(tmp.fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(sys("cannot write the new program"));
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(tmp.fd) != 0) return std::unexpected(sys("cannot flush the new program"));

    // What is on disk, not what was in memory, is what gets checked.
    std::string written;
    {
        int rfd = ::open(tmp.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (rfd < 0) return std::unexpected(sys("cannot read the new program back"));
        char buf[65536];
        ssize_t n;
        while ((n = ::read(rfd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) written.append(buf, static_cast<std::size_t>(n));
        ::close(rfd);
        if (n < 0) return std::unexpected(sys("cannot read the new program back"));
    }
    if (auto ok = check(written); !ok) return std::unexpected(ok.error());

    // Owner and group follow when we may set them (as root); otherwise they are ours already.
    if (::fchown(tmp.fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
        return std::unexpected(sys("cannot set the new program's owner"));
    // The mode follows the owner change because chown can clear the set-id bits. The mask drops
    // the file type: 0100755 becomes 0755.
    if (::fchmod(tmp.fd, st.st_mode & 07777) != 0) return std::unexpected(sys("cannot set the new program's mode"));
    if (::fsync(tmp.fd) != 0) return std::unexpected(sys("cannot flush the new program"));
    if (::rename(tmp.path.c_str(), target.c_str()) != 0)
        return std::unexpected(sys("cannot put the new program in place"));
    // After the rename the temporary name is gone, so the destructor has nothing to remove.
    tmp.keep = true;
    // Flushing the directory makes the rename itself durable; a failure here is not reported, as
    // the new file is already in place.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::string exec_program(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // These pointers borrow from `args`, whose first element becomes argv[0].
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The new program starts with no signal blocked, whatever this worker thread blocks.
    sigset_t none, old;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, &old);
    ::execv(program.c_str(), argv.data());
    std::string error = sys("cannot start " + program.string());
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
}

}  // namespace moriv::platform
