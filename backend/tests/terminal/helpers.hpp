#pragma once
// Shared pieces of the terminal tests: an event sink that records what the back end emits, and
// temporary folders with executable scripts.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chat.hpp"
#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "lib/json.hpp"
#include "terminal/commands.hpp"
#include "terminal/manager.hpp"

namespace moriv::termtest {

struct Event {
    std::string name;
    Json payload;
};

class CapturingSink : public EventSink {
public:
    void emit(std::string_view event, Json payload) override {
        {
            std::lock_guard<std::mutex> l(m_);
            events_.push_back({std::string(event), std::move(payload)});
        }
        cv_.notify_all();
    }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> l(m_);
        return events_;
    }

    // Waits (bounded) until `done` holds for the recorded events.
    bool wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return done(events_); });
    }

    // The concatenated "pty-output" data of one terminal (or "chat-chunk" content).
    std::string output_of(const std::string& id) {
        std::lock_guard<std::mutex> l(m_);
        return collect(events_, id);
    }

    static std::string collect(const std::vector<Event>& events, const std::string& id) {
        std::string out;
        for (const auto& e : events)
            if (e.name == "pty-output" && e.payload["id"] == id) out += e.payload["data"].get<std::string>();
        return out;
    }

    static bool has(const std::vector<Event>& events, const std::string& name, const std::string& id) {
        for (const auto& e : events)
            if (e.name == name && e.payload.contains("id") && e.payload["id"] == id) return true;
        return false;
    }

    bool wait_for_output(const std::string& id, const std::string& needle,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_until([&](const auto& ev) { return collect(ev, id).find(needle) != std::string::npos; }, limit);
    }

    bool wait_for_event(const std::string& name, const std::string& id,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_until([&](const auto& ev) { return has(ev, name, id); }, limit);
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("moriv-term-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path script(const std::string& name, const std::string& body) const {
        auto p = path_ / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p;
    }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Processes of a process group that are still running (zombies count as ended).
// A /proc stat line, or empty when the process is already gone (reading a vanished
// process fails with ESRCH, which stream reads would turn into an exception).
inline std::string read_proc_stat(const std::filesystem::path& stat_file) {
    std::string out;
    int fd = ::open(stat_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

inline int live_group_members(int pgid) {
    int live = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_proc_stat(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == pgid && state != "Z" && state != "X") ++live;
    }
    return live;
}

// Polls `cond` until it holds or the time is up.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// The terminal commands on a registry of their own, with events going to `Sink`.
template <class Sink>
struct TerminalCommandsFixture : ::testing::Test {
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> reg;
    TempDir dir;

    void SetUp() override {
        states->manage(std::make_shared<TerminalState>());
        states->manage(std::make_shared<ChatState>());
        reg = std::make_unique<CommandRegistry>(states, AppHandle(sink), inline_executors());
        register_terminal_commands(*reg);
    }

    // Closes what a test left open so no child outlives it.
    void close_open_terminals() {
        std::vector<std::string> ids;
        if (auto r = states->get<TerminalState>().inner.lock())
            for (auto& [id, s] : (*r)->sessions) ids.push_back(id);
        for (auto& id : ids) call("close_terminal", Json{{"id", id}});
    }

    Answer call(const std::string& name, Json args) {
        std::optional<Answer> got;
        EXPECT_TRUE(reg->dispatch(name, std::move(args), [&](Answer a) { got = std::move(a); }));
        return got.value_or(std::unexpected(std::string("no answer")));
    }
    std::string spawn_sh(Json extra = Json::object()) {
        Json args = {{"command", nullptr}, {"cwd", dir.path().string()}, {"shell", "/bin/sh"}};
        for (auto& [k, v] : extra.items()) args[k] = v;
        Answer a = call("spawn_terminal", args);
        EXPECT_TRUE(a.has_value()) << a.error();
        return a ? a->get<std::string>() : "";
    }
    void write(const std::string& id, const std::string& data) {
        EXPECT_EQ(call("write_to_pty", Json{{"id", id}, {"data", data}}), Answer(Json(nullptr)));
    }
};

}  // namespace moriv::termtest
