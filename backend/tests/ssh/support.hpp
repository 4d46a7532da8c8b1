#pragma once
// The SSH commands behind a real registry over a migrated database in a temporary home folder,
// called as the page calls them. HOME points at the test's own folder, whose .ssh holds the
// known_hosts file the tests arrange.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/command.hpp"
#include "ssh/commands.hpp"
#include "ssh/connection.hpp"
#include "ssh/servers.hpp"
#include "ssh/state.hpp"

namespace moriv::test {

// Collects the log lines written while it lives, with their target.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512)) {
        previous_ = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("app_lib", sink_);
        logger->set_level(spdlog::level::info);
        sink_->set_pattern("%l %n: %v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    std::vector<std::string> lines() const {
        auto out = sink_->last_formatted();
        for (auto& l : out)
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        return out;
    }
    std::string all() const {
        std::string s;
        for (const auto& l : lines()) s += l + "\n";
        return s;
    }
    bool has(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

// The events the commands emit, in order, for tests that wait for them.
class EventLog : public EventSink {
public:
    struct Event {
        std::string name;
        Json payload;
    };
    void emit(std::string_view event, Json payload) override {
        {
            std::lock_guard l(m_);
            events_.push_back({std::string(event), std::move(payload)});
        }
        cv_.notify_all();
    }
    std::vector<Event> all() {
        std::lock_guard l(m_);
        return events_;
    }
    // Waits, at most `bound`, until `pred` holds for the events so far.
    template <class Pred>
    bool wait(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, bound, [&] { return pred(events_); });
    }
    // The text of every "pty-output" of terminal `id`, joined.
    std::string output(const std::string& id) {
        std::lock_guard l(m_);
        return output_locked(id);
    }
    bool wait_output(const std::string& id, const std::string& text,
                     std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, bound, [&] { return output_locked(id).find(text) != std::string::npos; });
    }
    std::size_t exits(const std::string& id) {
        std::lock_guard l(m_);
        return exits_locked(id);
    }
    bool wait_exit(const std::string& id, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, bound, [&] { return exits_locked(id) > 0; });
    }

private:
    std::string output_locked(const std::string& id) {
        std::string s;
        for (const auto& e : events_)
            if (e.name == "pty-output" && e.payload["id"] == id) s += e.payload["data"].get<std::string>();
        return s;
    }
    std::size_t exits_locked(const std::string& id) {
        std::size_t n = 0;
        for (const auto& e : events_)
            if (e.name == "pty-exit" && e.payload["id"] == id) ++n;
        return n;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

inline std::string invalid(const std::string& key, const std::string& command, const std::string& cause) {
    return "invalid args `" + key + "` for command `" + command + "`: " + cause;
}

class SshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        auto d = db::init_at(home / "moriv");
        ASSERT_TRUE(d.has_value()) << d.error().display();
        db = *d;
        ssh = std::make_shared<SshManager>(session_options());
        states->manage(db);
        states->manage(ssh);
        states->manage(terminals);
        states->manage(forwards);
        registry = std::make_unique<CommandRegistry>(states, AppHandle{events}, inline_executors());
        register_ssh_commands(*registry);
    }

    virtual ssh::SessionOptions session_options() { return {}; }

    Answer call(const std::string& name, Json args = Json::object()) {
        std::optional<Answer> got;
        int answers = 0;
        bool known = registry->dispatch(name, std::move(args), [&](Answer a) {
            got = std::move(a);
            ++answers;
        });
        EXPECT_TRUE(known) << name;
        EXPECT_EQ(answers, 1) << name;
        return got.value_or(std::unexpected(std::string("no answer")));
    }
    Json ok(const std::string& name, Json args = Json::object()) {
        auto a = call(name, std::move(args));
        EXPECT_TRUE(a.has_value()) << name << ": " << (a ? "" : a.error());
        return a.value_or(Json("<failed>"));
    }
    std::string err(const std::string& name, Json args = Json::object()) {
        auto a = call(name, std::move(args));
        EXPECT_FALSE(a.has_value()) << name << " answered " << (a ? a->dump() : "");
        return a ? std::string("<succeeded>") : a.error();
    }

    static Json config(const std::string& id, std::uint16_t port, const std::string& method,
                       std::optional<std::string> key_path = std::nullopt, const std::string& user = current_user()) {
        Json c{{"id", id},     {"name", "box " + id}, {"host", "127.0.0.1"},
               {"port", port}, {"username", user},    {"authMethod", method}};
        if (key_path) c["privateKeyPath"] = *key_path;
        return c;
    }

    fs::path known_hosts() const { return home / ".ssh" / "known_hosts"; }
    void trust(const std::string& line) {
        auto old = fs::exists(known_hosts()) ? read_file(known_hosts()) : std::string();
        write_file(known_hosts(), old + line + "\n");
    }

    TempDir home{"moriv-home"};
    std::shared_ptr<DbState> db;
    std::shared_ptr<SshManager> ssh;
    std::shared_ptr<SshTerminalState> terminals = std::make_shared<SshTerminalState>();
    std::shared_ptr<PortForwardState> forwards = std::make_shared<PortForwardState>();
    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> registry;
};

}  // namespace moriv::test
