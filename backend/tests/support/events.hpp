#pragma once
// Records every event the back end emits, in order. Waits wake on each event and are bounded.
// What a sink saw also goes to the page's contract test (see event_samples.hpp).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/json.hpp"
#include "support/event_samples.hpp"

namespace moriv::test {

class CapturingSink : public EventSink {
public:
    using Event = test::Event;
    using Hook = std::function<void(std::string_view event, const Json& payload)>;

    CapturingSink() { event_samples::note_exit_once(); }
    CapturingSink(const CapturingSink&) = delete;
    CapturingSink& operator=(const CapturingSink&) = delete;
    ~CapturingSink() override { write_event_samples(events_); }

    // Runs on the emitting thread before each event is recorded, e.g. as a page that answers it.
    void on_emit(Hook hook) {
        std::lock_guard l(m_);
        hook_ = std::move(hook);
    }

    void emit(std::string_view event, Json payload) override {
        Hook hook;
        {
            std::lock_guard l(m_);
            hook = hook_;
        }
        if (hook) hook(event, payload);
        {
            std::lock_guard l(m_);
            events_.push_back({std::string(event), std::move(payload)});
        }
        cv_.notify_all();
    }

    std::vector<Event> events() {
        std::lock_guard l(m_);
        return events_;
    }
    std::vector<Event> named(const std::string& name) {
        std::vector<Event> out;
        for (auto& e : events())
            if (e.name == name) out.push_back(std::move(e));
        return out;
    }
    void clear() {
        std::lock_guard l(m_);
        events_.clear();
    }

    // Until `pred` holds: a predicate of the list for the events so far, one of a single event for
    // some event.
    template <class Pred>
    bool wait_for(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, bound, [&] {
            if constexpr (std::is_invocable_v<Pred&, const std::vector<Event>&>) {
                return static_cast<bool>(pred(std::as_const(events_)));
            } else {
                for (const auto& e : events_)
                    if (pred(e)) return true;
                return false;
            }
        });
    }
    bool wait_count(const std::string& name, std::size_t n,
                    std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return wait_for([&](const std::vector<Event>& ev) { return count(ev, name, nullptr) >= n; }, bound);
    }
    // An event `name` whose payload's "id" is `id`.
    bool wait_for_event(const std::string& name, const std::string& id,
                        std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return wait_for([&](const std::vector<Event>& ev) { return has(ev, name, id); }, bound);
    }

    // Terminals: the joined "pty-output" data of terminal `id`, and its "pty-exit" events.
    std::string output_of(const std::string& id) {
        std::lock_guard l(m_);
        return collect(events_, id);
    }
    bool wait_for_output(const std::string& id, const std::string& needle,
                         std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return wait_for([&](const std::vector<Event>& ev) { return collect(ev, id).find(needle) != std::string::npos; },
                        bound);
    }
    std::size_t exits(const std::string& id) {
        std::lock_guard l(m_);
        return count(events_, "pty-exit", &id);
    }
    bool wait_exit(const std::string& id, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return wait_for([&](const std::vector<Event>& ev) { return count(ev, "pty-exit", &id) > 0; }, bound);
    }

    static std::string collect(const std::vector<Event>& events, const std::string& id) {
        std::string out;
        for (const auto& e : events)
            if (e.name == "pty-output" && e.payload["id"] == id) out += e.payload["data"].get<std::string>();
        return out;
    }
    static bool has(const std::vector<Event>& events, const std::string& name, const std::string& id) {
        return count(events, name, &id) > 0;
    }

private:
    static std::size_t count(const std::vector<Event>& events, const std::string& name, const std::string* id) {
        std::size_t n = 0;
        for (const auto& e : events)
            if (e.name == name && (!id || (e.payload.contains("id") && e.payload["id"] == *id))) ++n;
        return n;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    Hook hook_;
};

}  // namespace moriv::test
