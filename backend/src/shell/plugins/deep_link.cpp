// plugin:deep-link — the link the program was started with ("moriv://..."), handed to the pages.
#include <atomic>
#include <mutex>
#include <optional>

#include "shell/plugins/plugins.hpp"
#include "updater/deep_link.hpp"

namespace moriv::shell {

namespace {

std::mutex start_mutex;
std::optional<std::string> start_link;
std::atomic<bool> start_link_sent{false};

std::optional<std::string> current_link() {
    std::lock_guard l(start_mutex);
    return start_link;
}

Json get_current() {
    auto link = current_link();
    return link ? Json::array({*link}) : Json(nullptr);
}

}  // namespace

void set_start_arguments(std::vector<std::string> args) {
    std::lock_guard l(start_mutex);
    start_link = updater::deep_link_from_args(args);
    start_link_sent = false;
}

void deep_link_page_listens(const AppHandle& app, const std::string& event) {
    if (event != updater::kDeepLinkEvent) return;
    auto link = current_link();
    // The event hub delivers after this call has answered, so the page's listener is in place.
    if (link && !start_link_sent.exchange(true)) app.emit(updater::kDeepLinkEvent, Json::array({*link}));
}

void register_deep_link_commands(CommandRegistry& r) { r.add("plugin:deep-link|get_current", Runs::Main, &get_current); }

}  // namespace moriv::shell
