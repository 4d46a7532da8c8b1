#pragma once
// The running application as handlers see it: today only event emission to the app's own pages.
// Copyable and thread-safe, so reader threads can keep one for as long as they run.
#include <exception>
#include <memory>
#include <string_view>

#include "lib/event.hpp"
#include "lib/json.hpp"

namespace moriv {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Called from any thread; events of one emitter keep their order.
    virtual void emit(std::string_view event, Json payload) = 0;
};

class AppHandle {
public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<EventSink> sink) : sink_(std::move(sink)) {}

    // Broadcast a declared event (lib/event.hpp) to every page of the application. A handle
    // without a sink drops events.
    template <DeclaredEvent T>
    void emit(const T& event) const {
        static_cast<void>(event_detail::listed<T>);
        if (sink_) sink_->emit(event_name<T>(), event_payload(event));
    }

    // As emit, for readers and callbacks that must go on whatever the page does: a sink that
    // throws is told in the debug log only.
    template <DeclaredEvent T>
    void emit_quietly(const T& event) const {
        try {
            emit(event);
        } catch (const std::exception& e) {
            event_detail::log_undelivered(event_name<T>(), e);
        }
    }

    // An event whose name and payload are not ours to declare: a page's own, passed on by
    // plugin:event|emit. Everything the back end itself sends is declared and goes through emit.
    void emit_untyped(std::string_view event, Json payload) const {
        if (sink_) sink_->emit(event, std::move(payload));
    }

private:
    std::shared_ptr<EventSink> sink_;
};

}  // namespace moriv
