#include "shell/event_hub.hpp"

#include "shell/gtk_app.hpp"
#include "shell/main_thread.hpp"

namespace moriv::shell {

void EventHub::emit(std::string_view event, Json payload) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!app_) return;
        queue_.emplace_back(std::string(event), std::move(payload));
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (schedule) run_on_main([this] { drain(); });
}

void EventHub::detach() {
    std::lock_guard<std::mutex> l(mutex_);
    app_ = nullptr;
    queue_.clear();
}

void EventHub::drain() {
    std::vector<std::pair<std::string, Json>> batch;
    GtkApp* app;
    {
        std::lock_guard<std::mutex> l(mutex_);
        batch.swap(queue_);
        scheduled_ = false;
        app = app_;
    }
    if (!app || batch.empty()) return;
    Json items = Json::array();
    for (auto& [name, payload] : batch) items.push_back(Json::array({name, std::move(payload)}));
    std::string script = "window.__MORIV_IPC__&&window.__MORIV_IPC__.__deliver(" +
                         items.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
    for (PageView* page : app->app_pages())
        webkit_web_view_evaluate_javascript(page->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
}

}  // namespace moriv::shell
