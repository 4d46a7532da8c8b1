/*
 * Gives SSH tests their fixture, a log recorder and the expected text of argument errors. SetUp
 * builds the database and session manager, hands them to the harness with the terminal and
 * forwarding states, then declares the commands. The fixture keeps its own pointers to those
 * states, so a test can inspect them beside the commands' answers. Tests call trust before
 * connecting, so that the server's key is already in the known_hosts file.
 */
#pragma once
// The SSH commands behind a real registry over a migrated database in a temporary home folder,
// called as the page calls them. HOME points at the test's own folder, whose .ssh holds the
// known_hosts file the tests arrange.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "lib/command.hpp"
#include "ssh/commands.hpp"
#include "ssh/connection.hpp"
#include "ssh/servers.hpp"
#include "ssh/state.hpp"
#include "support/commands.hpp"
#include "support/eventually.hpp"

namespace moriv::test {

// Collects the log lines written while it lives, with their target.
class LogCapture {
public:
    // The buffer keeps the newest 512 lines; in a longer run the oldest are overwritten and has no
    // longer finds them.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512)) {
        previous_ = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("app_lib", sink_);
        logger->set_level(spdlog::level::info);
        sink_->set_pattern("%l %n: %v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    std::vector<std::string> lines() const {
        // Formatted lines end in a line break, stripped here so that has can compare whole lines.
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
    // The match is exact, level and target included: "info app_lib::ssh::terminal: SSH terminal
    // exited: ssh-term-0", not just the message.
    bool has(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

inline std::string invalid(const std::string& key, const std::string& command, const std::string& cause) {
    return "invalid args `" + key + "` for command `" + command + "`: " + cause;
}

class SshTest : public ::testing::Test, public CommandHarness<> {
protected:
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        // A fatal failure below ends SetUp early and the test body is skipped, so no test runs
        // with a null db.
        auto d = db::init_at(home / "moriv");
        ASSERT_TRUE(d.has_value()) << d.error().display();
        db = *d;
        // Built here and not in a member initialiser, because a virtual call during construction
        // would miss a derived fixture's session_options.
        ssh = std::make_shared<SshManager>(session_options());
        states->manage(db);
        states->manage(ssh);
        states->manage(terminals);
        states->manage(forwards);
        declare(register_ssh_commands);
    }

    virtual ssh::SessionOptions session_options() { return {}; }

    static Json config(const std::string& id, std::uint16_t port, const std::string& method,
                       std::optional<std::string> key_path = std::nullopt, const std::string& user = current_user()) {
        Json c{{"id", id},     {"name", "box " + id}, {"host", "127.0.0.1"},
               {"port", port}, {"username", user},    {"authMethod", method}};
        // Without a path the key is left out altogether, not sent as null.
        if (key_path) c["privateKeyPath"] = *key_path;
        return c;
    }

    fs::path known_hosts() const { return home / ".ssh" / "known_hosts"; }
    void trust(const std::string& line) {
        // The file is rewritten with its old content first, so hosts trusted earlier stay; a
        // missing file counts as empty.
        auto old = fs::exists(known_hosts()) ? read_file(known_hosts()) : std::string();
        write_file(known_hosts(), old + line + "\n");
    }

    TempDir home{"moriv-home"};
    std::shared_ptr<DbState> db;
    std::shared_ptr<SshManager> ssh;
    std::shared_ptr<SshTerminalState> terminals = std::make_shared<SshTerminalState>();
    std::shared_ptr<PortForwardState> forwards = std::make_shared<PortForwardState>();
};

}  // namespace moriv::test
