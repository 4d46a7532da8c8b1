/*
 * Carries out requests on the live terminals, which sit in one registry behind a lock and are
 * found by id. spawn_terminal puts an entry in and close_terminal takes it out; the calls between
 * them act on the session, window or route the entry holds. Acknowledging output and opening a
 * stream copy a shared pointer under the lock and use it afterwards, while writing and resizing
 * keep the lock throughout. An unknown id changes nothing.
 */
#include "terminal/manager.hpp"

#include <spdlog/spdlog.h>

#include "platform/child_environment.hpp"
#include "terminal/launch_profile.hpp"
#include "terminal/output.hpp"

namespace moriv {

namespace {

// Names only: values may hold secrets.
std::string env_names(const std::optional<std::map<std::string, std::string>>& env) {
    if (!env) return "None";
    std::string out = "[";
    for (const auto& [name, value] : *env) {
        // The bracket alone makes the size 1, so a comma goes in only once a name is there: "[]",
        // "[A]", "[A, B]".
        if (out.size() > 1) out += ", ";
        out += name;
    }
    return out + "]";
}

std::string or_none(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "None"; }

}  // namespace

MessageResult<std::string> spawn_terminal(AppHandle app, TerminalState& state,
                                          Arg<"command", std::optional<std::string>> command,
                                          Arg<"cwd", std::optional<std::string>> cwd,
                                          Arg<"shell", std::optional<std::string>> shell,
                                          Arg<"env", std::optional<std::map<std::string, std::string>>> env) {
    spdlog::debug("spawn_terminal command={} cwd={} shell={} env={}", or_none(*command), or_none(*cwd), or_none(*shell),
                  env_names(*env));
    // The first terminal of a run may come before the login shell's environment is there.
    platform::wait_for_child_environment();
    LaunchProfile profile = resolve_launch_profile(command->value_or(""), *shell);
    platform::PtyCommand cmd;
    cmd.program = profile.program;
    cmd.args = profile.args;
    apply_child_environment(cmd, *env ? &**env : nullptr);
    // The request's folder wins, then HOME from the children's base environment; with neither,
    // cmd.cwd keeps its default.
    if (*cwd) cmd.cwd = **cwd;
    else if (auto home = app_env("HOME")) cmd.cwd = *home;

    PtySessionOptions options;
    // 24 rows by 80 columns until resize_pty sets another size.
    options.size = {24, 80, 0, 0};
    options.stop_wait = kTerminalStopWait;
    // The child and its writer thread are started outside the registry's lock: a failure there
    // must not poison it.
    auto session = PtySession::start(cmd, options);
    if (!session) return std::unexpected(session.error().text());

    // Held until the return, so no other spawn can take the same number and no call can look for
    // the id before its entry is in. An early return from here on drops session, whose destructor
    // stops the child already running.
    auto registry = state.inner.lock();
    if (!registry) return std::unexpected(std::string("App state lock poisoned"));
    std::string id = "term-" + std::to_string((*registry)->next_id);
    auto window = std::make_shared<OutputWindow>();
    auto output = terminal_output(app, id, window);
    // Only output.output is moved out; output.route is still needed for the entry below, so that
    // open_output_stream reaches the same route the reader writes to.
    if (auto reading = session->start_reader(std::move(output.output)); !reading)
        return std::unexpected(reading.error().text());
    (*registry)->sessions.insert_or_assign(id, LiveTerminal{profile.label, std::move(*session), window, output.route});
    // Raised only after success: the first terminal is "term-0", and a number whose reader failed
    // to start is used again.
    ++(*registry)->next_id;
    spdlog::info("Terminal spawned: {} ({})", id, profile.label);
    return id;
}

void write_to_pty(Arg<"id", std::string> id, Arg<"data", std::string> data, TerminalState& state) {
    auto registry = state.inner.lock();
    if (!registry) return;
    auto it = (*registry)->sessions.find(*id);
    if (it == (*registry)->sessions.end()) return;
    // The lock is still held, so close_terminal cannot take the entry away during the write.
    it->second.pty.write(*std::move(data));
}

void ack_pty_output(Arg<"id", std::string> id, Arg<"length", std::uint64_t> length, TerminalState& state) {
    // The copy keeps the window alive if the terminal is closed between the lookup and taken().
    std::shared_ptr<OutputWindow> window;
    if (auto registry = state.inner.lock()) {
        auto it = (*registry)->sessions.find(*id);
        if (it != (*registry)->sessions.end()) window = it->second.window;
    }
    if (window) window->taken(static_cast<std::size_t>(*length));
}

std::shared_ptr<ByteStream> open_output_stream(TerminalState& state, std::string_view id) {
    std::shared_ptr<OutputRoute> route;
    if (auto registry = state.inner.lock()) {
        auto it = (*registry)->sessions.find(std::string(id));
        if (it != (*registry)->sessions.end()) route = it->second.route;
    }
    return route ? route->open_stream() : nullptr;
}

// Columns arrive first but the size is built rows first: cols 120 and rows 40 become {40, 120, 0,
// 0}.
void resize_pty(Arg<"id", std::string> id, Arg<"cols", std::uint16_t> cols, Arg<"rows", std::uint16_t> rows,
                TerminalState& state) {
    auto registry = state.inner.lock();
    if (!registry) return;
    auto it = (*registry)->sessions.find(*id);
    if (it == (*registry)->sessions.end()) return;
    (void)it->second.pty.resize({*rows, *cols, 0, 0});
}

void close_terminal(Arg<"id", std::string> id, TerminalState& state) {
    spdlog::debug("close_terminal id={}", *id);
    std::optional<LiveTerminal> closing;
    if (auto registry = state.inner.lock()) {
        // Of two closes for one id, only the first gets a node; the second finds it empty and
        // stops nothing.
        auto node = (*registry)->sessions.extract(*id);
        if (!node.empty()) closing.emplace(std::move(node.mapped()));
    }
    // stop() can wait up to the stop wait for a reader busy handing on text, which under the lock
    // would hold up calls for every other terminal.
    if (closing) closing->pty.stop();
    spdlog::info("Terminal closed: {}", *id);
}

}  // namespace moriv
