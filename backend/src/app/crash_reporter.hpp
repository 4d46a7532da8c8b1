#pragma once
// A small client for the crash-report service. It is active only when an endpoint (DSN) is
// given; inactive, it sends nothing and costs nothing.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"
#include "platform/thread.hpp"

namespace moriv::crash {

struct Dsn {
    std::string scheme, public_key, host, path, project_id;
    std::string envelope_url() const;
    static std::optional<Dsn> parse(const std::string& text);
};

struct Options {
    std::optional<std::string> dsn;  // from SENTRY_DSN; nothing is sent without it
    std::string release;
    std::string environment;
    double sample_rate = 1.0;
    double traces_sample_rate = 0.2;
};

class Client {
public:
    explicit Client(Options options);
    ~Client();
    bool active() const { return dsn_.has_value(); }
    const Options& options() const { return options_; }

    void capture_error(const std::string& message, const std::string& logger);
    void add_breadcrumb(const std::string& level, const std::string& message, const std::string& logger);
    // Sends what is queued, waiting at most `timeout`, and stops the sender.
    void close(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // The event as sent (for tests).
    Json build_event(const std::string& level, const std::string& message, const std::string& logger);

private:
    void sender();
    Options options_;
    std::optional<Dsn> dsn_;
    std::mutex mutex_;
    std::condition_variable wake_, drained_;
    std::deque<std::string> outbox_;
    std::deque<Json> breadcrumbs_;
    bool stopping_ = false;
    bool busy_ = false;
    platform::Thread thread_;
};

// The process-wide client (set up first thing at start).
Client* global();
void set_global(Client* c);

}  // namespace moriv::crash
