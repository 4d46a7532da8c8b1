#include "shell/event_hub.hpp"

#include "shell/gtk_app.hpp"
#include "shell/main_thread.hpp"

namespace moriv::shell {

namespace {
constexpr const char* kDeliverBody = "if (window.__MORIV_IPC__) window.__MORIV_IPC__.__deliver(JSON.parse(batch));";
}  // namespace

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
    // The batch goes in as an argument of one fixed function body: a script text per batch was
    // compiled and cached anew by the page each time, and under a flood that garbage outran the
    // collector.
    std::string text = items.dump(-1, ' ', false, Json::error_handler_t::replace);
    // One argument set for every page, held by our own reference: WebKit reads the arguments but
    // never sinks them, so a floating one (and the flat copy it makes of it to read it) would
    // outlive the call, the whole batch's text each time.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "batch", g_variant_new_string(text.c_str()));
    GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
    for (PageView* page : app->app_pages())
        webkit_web_view_call_async_javascript_function(page->view, kDeliverBody, -1, args, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    g_variant_unref(args);
}

}  // namespace moriv::shell
