/*
 * Finds the user's folders and login shell. The home lookups try HOME and then the password entry
 * of the real user id; config_dir and state_dir try their XDG variable and then build on home_dir,
 * so a changed HOME moves them too. login_shell reads the password entry alone and does not look
 * at SHELL.
 */
#include "platform/user_dirs.hpp"

#include "platform/utf8.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace moriv::platform {

namespace {

// Calls `use` with the password database's entry of this user, when there is one.
template <class F>
auto with_own_entry(F use) -> decltype(use(std::declval<const passwd&>())) {
    // sysconf answers -1 when it has no limit to give; 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    // The entry's strings point into buf, so use must copy what it returns.
    return use(*found);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
    return with_own_entry([](const passwd& pw) -> std::optional<std::filesystem::path> {
        if (pw.pw_dir && *pw.pw_dir) return std::filesystem::path(pw.pw_dir);
        return std::nullopt;
    });
}

std::optional<std::string> home_dir_text() {
    if (const char* h = std::getenv("HOME"); h && *h && is_valid_utf8(h)) return std::string(h);
    return with_own_entry([](const passwd& pw) -> std::optional<std::string> {
        if (pw.pw_dir && *pw.pw_dir && is_valid_utf8(pw.pw_dir)) return std::string(pw.pw_dir);
        return std::nullopt;
    });
}

std::optional<std::filesystem::path> config_dir() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::filesystem::path(x);
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> state_dir() {
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/') return std::filesystem::path(x);
    if (auto home = home_dir()) return *home / ".local" / "state";
    return std::nullopt;
}

std::optional<std::string> login_shell() {
    return with_own_entry([](const passwd& pw) -> std::optional<std::string> {
        if (pw.pw_shell && *pw.pw_shell) return std::string(pw.pw_shell);
        return std::nullopt;
    });
}

}  // namespace moriv::platform
