// The deep link the program was started with ("moriv://..."), handed to the pages as an event. The
// pages are granted none of the deep-link plugin's commands, so none is declared.
#include <atomic>
#include <mutex>
#include <optional>

#include <glib.h>
#include <spdlog/spdlog.h>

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

}  // namespace

void set_start_arguments(std::vector<std::string> args) {
    std::lock_guard l(start_mutex);
    start_link = updater::deep_link_from_args(args);
    spdlog::info("Deep link: {} start argument(s), {}", args.size(), start_link ? "a link of our scheme" : "no link");
    start_link_sent = false;
}

void deep_link_page_listens(const AppHandle& app, const std::string& event) {
    if (event != updater::kDeepLinkEvent) return;
    auto link = current_link();
    if (!link || start_link_sent.exchange(true)) return;
    // On the main thread the hub delivers at once, ahead of this call's answer, when the page's
    // listener is not in place yet; a later turn of the loop comes after the answer.
    struct Pending {
        AppHandle app;
        std::string link;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            p->app.emit(updater::kDeepLinkEvent, Json::array({p->link}));
            return G_SOURCE_REMOVE;
        },
        new Pending{app, *link}, +[](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace moriv::shell
