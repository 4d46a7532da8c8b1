#pragma once
// One SSH session and its owner. libssh sessions are not safe to use from several threads, so each
// session has one owner, a strand of the SSH runtime, that makes every libssh call of it: the
// connect, the authentication, its channels, the keep-alive and the watch of its transport.
// Command threads ask the owner and wait for its answer; they never touch the session. Never call
// the waiting members from a thread of the SSH runtime itself.
//
// Work added later on a session (remote terminals, forwards, SFTP) runs on the owner too, through
// `Session::Core`, and registers with on_close() so that a disconnect closes it first. Closing a
// session frees every channel still open on it: a channel must not be freed after that.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ssh/known_hosts.hpp"

namespace moriv::ssh {

class PrivateKey;
class Secret;

using Clock = std::chrono::steady_clock;

struct SessionOptions {
    // After this long without a byte from the server a keep-alive request is sent; after more
    // than `keepalive_count_max` such quiet periods in a row the transport counts as dead.
    std::chrono::milliseconds keepalive_interval{15000};
    int keepalive_count_max = 3;
};

struct ConnectFailure {
    bool timed_out = false;
    std::string message;  // the client's text; empty on a time-out
};

enum class AuthVerdict { Accepted, Refused, Failed, TimedOut };

struct AuthOutcome {
    AuthVerdict verdict = AuthVerdict::Failed;
    std::string message;  // the client's text when Failed
};

class Session {
public:
    explicit Session(SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Resolves the host, opens TCP and runs the key exchange, all before the deadline. Answers the
    // key the server presented; nothing is authenticated yet. `host_keys` is the comma-separated
    // list of host-key algorithms to offer, in order; empty for libssh's defaults.
    std::expected<HostKey, ConnectFailure> connect(const std::string& host, std::uint16_t port, const std::string& user,
                                                   const std::string& host_keys, Clock::time_point deadline);
    AuthOutcome authenticate_key(const PrivateKey& key, Clock::time_point deadline);
    AuthOutcome authenticate_password(const Secret& password, Clock::time_point deadline);

    // Runs one command on a channel of its own; answers at most `max_bytes` of its standard
    // output, read until the output ends or the deadline passes. None when no channel could run it.
    std::optional<std::string> run_command(const std::string& command, std::size_t max_bytes,
                                           Clock::time_point deadline);

    // From now on the owner sends keep-alives and closes the session when its transport ends.
    void watch();

    // False once the server ended the session, the transport died or it was disconnected.
    bool connected() const;

    // `f` runs on the owner just before the session closes, however it closes (at once when it
    // is closed already).
    void on_close(std::function<void()> f);

    // `f` runs on the owner once the session is closed and connected() answers false.
    void after_close(std::function<void()> f);

    // Runs the close listeners, sends the disconnect message and closes the transport; answers
    // when that is done. Later calls do nothing.
    void disconnect();

    struct Core;
    Core& core() { return *core_; }

private:
    std::shared_ptr<Core> core_;
};

}  // namespace moriv::ssh
