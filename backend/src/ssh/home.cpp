#include "ssh/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/utf8.hpp"

namespace moriv::ssh {

namespace {

std::optional<std::string> password_database_home() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
        std::string dir = found->pw_dir;
        if (!platform::is_valid_utf8(dir)) return std::nullopt;
        return dir;
    }
}

}  // namespace

std::optional<std::string> home_folder() {
    if (const char* h = std::getenv("HOME"); h && *h && platform::is_valid_utf8(h)) return std::string(h);
    return password_database_home();
}

std::string expand_tilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    auto home = home_folder();
    if (!home) return path;
    return *home + path.substr(1);
}

}  // namespace moriv::ssh
