#pragma once
// Events from any thread, delivered to every page of the application in order, batched per drain.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app_handle.hpp"

namespace moriv::shell {

class GtkApp;

class EventHub : public EventSink {
public:
    explicit EventHub(GtkApp* app) : app_(app) {}
    void emit(std::string_view event, Json payload) override;
    // The application is going away: later events are dropped.
    void detach();

private:
    void drain();
    std::mutex mutex_;
    GtkApp* app_;
    std::vector<std::pair<std::string, Json>> queue_;
    bool scheduled_ = false;
};

}  // namespace moriv::shell
