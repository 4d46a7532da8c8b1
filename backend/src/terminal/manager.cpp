#include "terminal/manager.hpp"

#include <spdlog/spdlog.h>

#include <thread>

#include "terminal/launch_profile.hpp"

namespace moriv {

namespace {

// Names only: values may hold secrets.
std::string env_names(const std::optional<std::map<std::string, std::string>>& env) {
    if (!env) return "None";
    std::string out = "[";
    for (const auto& [name, value] : *env) {
        if (out.size() > 1) out += ", ";
        out += name;
    }
    return out + "]";
}

std::string or_none(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "None"; }

// Ends a terminal: hang-up of its child's group, its writer stopped, its reader given a bounded
// time to send "pty-exit".
void release_session(PtySession& s) {
    s.master.release();
    s.writer.reset();
    if (s.reader_done && !s.reader_done->wait_for(kReaderStopWait))
        spdlog::warn("Terminal reader did not stop within {} ms", kReaderStopWait.count());
}

}  // namespace

MessageResult<std::string> spawn_terminal(AppHandle app, TerminalState& state, std::optional<std::string> command,
                                          std::optional<std::string> cwd, std::optional<std::string> shell,
                                          std::optional<std::map<std::string, std::string>> env) {
    spdlog::debug("spawn_terminal command={} cwd={} shell={} env={}", or_none(command), or_none(cwd), or_none(shell),
                  env_names(env));
    auto pair = platform::open_pty({24, 80, 0, 0});
    if (!pair) return std::unexpected("Failed to open PTY: " + pair.error());

    LaunchProfile profile = resolve_launch_profile(command.value_or(""), shell);
    platform::PtyCommand cmd;
    cmd.program = profile.program;
    cmd.args = profile.args;
    apply_child_environment(cmd, env ? &*env : nullptr);
    if (cwd) cmd.cwd = *cwd;
    else if (auto home = app_env("HOME")) cmd.cwd = *home;

    platform::PtyMaster master = std::move(pair->master);
    {
        platform::PtySlave slave = std::move(pair->slave);
        auto child = slave.spawn(cmd);
        if (!child) return std::unexpected("Failed to spawn: " + child.error());
    }  // the slave and the child handle are released here; the child is reaped on its own
    auto writer = master.take_writer();
    if (!writer) return std::unexpected("Failed to get writer: " + writer.error());
    auto reader = master.clone_reader();
    if (!reader) return std::unexpected("Failed to get reader: " + reader.error());

    // Threads are started outside the registry's lock: a failure there must not poison it.
    std::unique_ptr<PtyInputQueue> input;
    try {
        input = std::make_unique<PtyInputQueue>(std::move(*writer));
    } catch (const std::system_error& e) {
        return std::unexpected("Failed to start writer thread: " + std::string(e.what()));
    }

    auto registry = state.inner.lock();
    if (!registry) return std::unexpected(std::string("App state lock poisoned"));
    std::string id = "term-" + std::to_string((*registry)->next_id);
    auto done = std::make_shared<DoneSignal>();
    try {
        std::thread(pty_reader_loop, app, id, std::move(*reader), done).detach();
    } catch (const std::system_error& e) {
        return std::unexpected("Failed to start reader thread: " + std::string(e.what()));
    }
    PtySession session{profile.label, std::move(input), std::move(master), done};
    (*registry)->sessions.insert_or_assign(id, std::move(session));
    ++(*registry)->next_id;
    spdlog::info("Terminal spawned: {} ({})", id, profile.label);
    return id;
}

void write_to_pty(std::string id, std::string data, TerminalState& state) {
    auto registry = state.inner.lock();
    if (!registry) return;
    auto it = (*registry)->sessions.find(id);
    if (it == (*registry)->sessions.end()) return;
    it->second.writer->push(std::move(data));
}

void resize_pty(std::string id, std::uint16_t cols, std::uint16_t rows, TerminalState& state) {
    auto registry = state.inner.lock();
    if (!registry) return;
    auto it = (*registry)->sessions.find(id);
    if (it == (*registry)->sessions.end()) return;
    (void)it->second.master.resize({rows, cols, 0, 0});
}

void close_terminal(std::string id, TerminalState& state) {
    spdlog::debug("close_terminal id={}", id);
    if (auto registry = state.inner.lock()) {
        auto node = (*registry)->sessions.extract(id);
        if (!node.empty()) release_session(node.mapped());
    }
    spdlog::info("Terminal closed: {}", id);
}

}  // namespace moriv
