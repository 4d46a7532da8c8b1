#pragma once
// Shared pieces of the preview tests: a sink that records events, and the preview commands on a
// registry of their own that runs every handler inline.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "preview/commands.hpp"
#include "preview/state.hpp"
#include "support/call.hpp"

namespace moriv::previewtest {

struct Event {
    std::string name;
    Json payload;
};

class Recorder : public EventSink {
public:
    void emit(std::string_view event, Json payload) override {
        std::lock_guard<std::mutex> l(m_);
        events_.push_back({std::string(event), std::move(payload)});
        cv_.notify_all();
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> l(m_);
        return events_;
    }
    std::vector<Event> named(const std::string& name) {
        std::vector<Event> out;
        for (auto& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }
    // Waits (bounded) until `pred` holds over the events so far.
    bool wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return pred(events_); });
    }
    bool wait_count(const std::string& name, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return wait_for(
            [&](const std::vector<Event>& ev) {
                std::size_t c = 0;
                for (const auto& e : ev)
                    if (e.name == name) ++c;
                return c >= n;
            },
            limit);
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

struct Harness {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::shared_ptr<ServerManager> servers = std::make_shared<ServerManager>();
    std::shared_ptr<PreviewState> preview = std::make_shared<PreviewState>();
    std::unique_ptr<CommandRegistry> registry;

    Harness() {
        states->manage(servers);
        states->manage(preview);
        registry = std::make_unique<CommandRegistry>(states, AppHandle(recorder), inline_executors());
        register_preview_commands(*registry);
    }
    Answer call(const std::string& name, Json args = Json::object()) {
        return test::call_command(*registry, name, std::move(args));
    }
};

}  // namespace moriv::previewtest
