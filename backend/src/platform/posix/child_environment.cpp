/*
 * Decides which environment variables child processes start with. adopt_login_environment runs the
 * login shell, parses what it prints, merges that with the app's own variables and publishes the
 * result in one mutex-guarded state that the lookups read. Before that, or after a failed capture,
 * the lookups fall back to the process's own environment. Call expect_child_environment before the
 * capture starts, because wait_for_child_environment blocks only while a capture is marked as
 * pending.
 */
#include "platform/child_environment.hpp"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/os_error.hpp"
#include "platform/random.hpp"
#include "platform/user_dirs.hpp"

extern char** environ;

namespace moriv::platform {

namespace {

// A null captured means that the app's own environment applies. The deadline counts only while
// pending is set.
struct BaseState {
    std::mutex m;
    std::condition_variable ready;
    std::shared_ptr<const EnvVars> captured;
    bool pending = false;
    std::chrono::steady_clock::time_point deadline;
};

BaseState& base_state() {
    static BaseState* state = new BaseState;  // never destroyed: children may start during exit
    return *state;
}

// Hands out shared ownership, so a reader's snapshot stays whole after the lock is released, even
// if set_child_environment swaps in another.
std::shared_ptr<const EnvVars> captured_base() {
    auto& s = base_state();
    std::lock_guard<std::mutex> l(s.m);
    return s.captured;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// An '=' inside a name would make the child see a shorter name and a different value.
bool valid_name(std::string_view name) { return !name.empty() && name.find('=') == std::string_view::npos; }

}  // namespace

// Splits each entry at its first '=', so "A=b=c" gives the name A and the value "b=c". The first
// of several entries with the same name wins.
EnvVars own_environment() {
    EnvVars vars;
    std::set<std::string, std::less<>> seen;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string name(entry.substr(0, eq));
        if (seen.insert(name).second) vars.emplace_back(std::move(name), std::string(entry.substr(eq + 1)));
    }
    return vars;
}

EnvVars child_base_environment() {
    if (auto captured = captured_base()) return *captured;
    return own_environment();
}

// Once an environment is captured, a name it lacks gives nullopt even if the app's own environment
// has it.
std::optional<std::string> child_environment_value(std::string_view name) {
    if (auto captured = captured_base()) {
        for (const auto& [n, v] : *captured)
            if (n == name) return v;
        return std::nullopt;
    }
    // The view need not end in a NUL, which getenv requires, hence the copy.
    if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
    return std::nullopt;
}

// The bound runs from this call, not from the start of a wait: with 5000 ms, a waiter that arrives
// after 3000 ms waits at most 2000 ms more.
void expect_child_environment(std::chrono::milliseconds bound) {
    auto& s = base_state();
    std::lock_guard<std::mutex> l(s.m);
    s.pending = true;
    s.deadline = std::chrono::steady_clock::now() + bound;
}

// Passing nullopt ends the pending state too, so a failed capture releases the waiters instead of
// holding them until the deadline.
void set_child_environment(std::optional<EnvVars> env) {
    auto& s = base_state();
    {
        std::lock_guard<std::mutex> l(s.m);
        s.captured = env ? std::make_shared<const EnvVars>(std::move(*env)) : nullptr;
        s.pending = false;
    }
    // Notified after the lock is released, so that a woken waiter does not at once block on the
    // mutex.
    s.ready.notify_all();
}

// Returns at once when nothing is pending. False means that children start from the app's own
// environment for now; a capture that finishes after the deadline is still adopted for later
// children.
bool wait_for_child_environment() {
    auto& s = base_state();
    std::unique_lock<std::mutex> l(s.m);
    if (s.pending) s.ready.wait_until(l, s.deadline, [&] { return !s.pending; });
    return s.captured != nullptr;
}

void reset_child_environment() { set_child_environment(std::nullopt); }

// These describe the session the app runs in, so the merge takes them from the app and never from
// the login shell.
bool is_app_session_variable(std::string_view name) {
    static const std::set<std::string_view> exact = {
        "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XAUTHORITY", "APPIMAGE", "APPDIR",
    };
    return exact.contains(name) || starts_with(name, "XDG_SESSION_") || starts_with(name, "MORIV_");
}

// A shell keeps these for itself; passed on, they would describe the capturing shell and not the
// child.
bool is_shell_internal_variable(std::string_view name) {
    return name == "PWD" || name == "OLDPWD" || name == "SHLVL" || name == "_";
}

std::string login_shell_program() {
    if (const char* s = std::getenv("SHELL"); s && *s) return s;
    if (auto login = login_shell()) return *login;
    return "/bin/sh";
}

// Frames the NUL-separated output of env with two copies of a random marker, so that whatever the
// start-up files print before or after it is cut away. Values may contain line breaks, which is
// why the entries are separated by NULs.
std::expected<EnvVars, std::string> capture_login_environment(const LoginShellCapture& capture) {
    auto marker = random_hex(16);
    if (!marker) return std::unexpected("no random marker: " + os_error_text(marker.error()));
    // Hex only, so the line reads the same in every shell; `command` skips a function named env.
    const std::string print = "printf '%s' " + *marker;
    ProcessOptions launch;
    // Login and interactive together, because start-up files of either kind may set variables.
    launch.argv = {capture.shell, "-l", "-i", "-c", print + "; command env -0; " + print};
    launch.cwd = capture.cwd;
    // Start-up files may look at it to skip what only a person at a terminal needs.
    launch.env = {{"MORIV_RESOLVING_ENVIRONMENT", "1"}};
    launch.timeout = capture.timeout;
    launch.max_output = capture.max_output;
    auto run = run_process(launch);
    if (!run) return std::unexpected("the shell could not be started: " + os_error_text(run.error().value()));
    if (run->too_large)
        return std::unexpected("the shell printed more than " + std::to_string(capture.max_output) + " bytes");
    const auto start = run->out.find(*marker);
    // The search resumes behind the first marker, or it would find that same one again.
    const auto end = start == std::string::npos ? start : run->out.find(*marker, start + marker->size());
    // Both markers are there even when the limit was reached: something the start-up files left
    // running in the background may hold the output open after the shell itself has ended.
    if (end == std::string::npos && run->timed_out)
        return std::unexpected("the shell did not finish within " + std::to_string(capture.timeout.count()) + " ms");
    if (end == std::string::npos)
        return std::unexpected("the shell printed no environment (exit status " + std::to_string(run->status) + ")");
    std::string_view block(run->out);
    // With a marker of 32 characters found at 10 and again at 542, the block is the 500 bytes from
    // 42 on.
    block = block.substr(start + marker->size(), end - start - marker->size());
    EnvVars vars;
    std::set<std::string, std::less<>> seen;
    while (!block.empty()) {
        auto nul = block.find('\0');
        std::string_view entry = block.substr(0, nul);
        // A last entry without a NUL takes all that is left, so the loop still ends.
        block.remove_prefix(nul == std::string_view::npos ? block.size() : nul + 1);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string name(entry.substr(0, eq));
        if (seen.insert(name).second) vars.emplace_back(std::move(name), std::string(entry.substr(eq + 1)));
    }
    if (vars.empty()) return std::unexpected(std::string("the shell printed an empty environment"));
    return vars;
}

namespace {

// The login shell's folders first, then those of ours it lacks: /etc/profile sets PATH anew, and a
// folder the app was started with (from a terminal, by a launcher) is not lost by that.
std::string merged_path(std::string_view login, std::string_view ours) {
    std::string out(login);
    std::set<std::string_view> have;
    for (std::string_view rest = login;;) {
        auto colon = rest.find(':');
        have.insert(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    for (std::string_view rest = ours;;) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // Empty parts are not added, since an empty PATH entry means the current directory.
        // "/usr/bin:/bin" merged with "/opt/x:/bin" gives "/usr/bin:/bin:/opt/x".
        if (!dir.empty() && have.insert(dir).second) out += (out.empty() ? "" : ":") + std::string(dir);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

}  // namespace

// The captured variables form the base, and the app adds only its session variables and its PATH
// folders. Any other variable that only the app has is left out. No name appears twice in the
// result.
EnvVars merge_login_environment(const EnvVars& captured, const EnvVars& own) {
    EnvVars out;
    std::set<std::string, std::less<>> seen;
    const std::string* own_path = nullptr;
    for (const auto& [name, value] : own)
        if (name == "PATH") {
            own_path = &value;
            break;
        }
    for (const auto& [name, value] : captured) {
        if (!valid_name(name) || is_app_session_variable(name) || is_shell_internal_variable(name)) continue;
        if (!seen.insert(name).second) continue;
        if (name == "PATH" && own_path) out.emplace_back(name, merged_path(value, *own_path));
        else out.emplace_back(name, value);
    }
    // The loop above let no session variable in, so here seen only drops repeats within own.
    for (const auto& [name, value] : own)
        if (valid_name(name) && is_app_session_variable(name) && seen.insert(name).second)
            out.emplace_back(name, value);
    return out;
}

// Publishes on failure as well as on success, so waiters are released either way.
bool adopt_login_environment(const LoginShellCapture& capture) {
    auto started = std::chrono::steady_clock::now();
    auto captured = capture_login_environment(capture);
    if (!captured) {
        spdlog::warn("Login shell environment not taken: {}; children start from the app's own", captured.error());
        set_child_environment(std::nullopt);
        return false;
    }
    const EnvVars own = own_environment();
    EnvVars merged = merge_login_environment(*captured, own);
    // The map holds views into own, which must therefore stay alive and unchanged until the
    // counting is done.
    std::map<std::string_view, std::string_view> ours(own.begin(), own.end());
    std::size_t added = 0, changed = 0;
    for (const auto& [name, value] : merged) {
        auto it = ours.find(name);
        if (it == ours.end()) ++added;
        else if (it->second != value) ++changed;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Logged before merged is moved away, as its size is read here. Only counts are written, so no
    // variable's value reaches the log.
    spdlog::info("Login shell environment taken in {} ms: {} variables, {} added, {} changed", ms, merged.size(), added,
                 changed);
    set_child_environment(std::move(merged));
    return true;
}

}  // namespace moriv::platform
