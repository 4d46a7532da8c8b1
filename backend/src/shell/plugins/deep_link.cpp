// The deep links of the program's scheme, handed to the pages as an event: the one the program was
// started with and those later starts pass on. The pages are granted none of the deep-link
// plugin's commands, so none is declared.
#include <mutex>
#include <optional>
#include <vector>

#include <glib.h>
#include <spdlog/spdlog.h>

#include "shell/deep_link.hpp"
#include "shell/plugins/plugins.hpp"

namespace moriv::shell {

namespace {

// Links wait here until a page listens to the deep-link event; after that they go out at once.
std::mutex links_mutex;
std::vector<std::string> waiting_links;
bool page_listening = false;

void emit_link(const AppHandle& app, const std::string& link) { app.emit(events::DeepLinkOpened{{link}}); }

}  // namespace

void set_start_arguments(std::vector<std::string> args) {
    std::lock_guard l(links_mutex);
    auto start_link = deep_link_from_args(args);
    spdlog::info("Deep link: {} start argument(s), {}", args.size(), start_link ? "a link of our scheme" : "no link");
    waiting_links.clear();
    page_listening = false;
    if (start_link) waiting_links.push_back(*start_link);
}

void deliver_deep_link(const AppHandle& app, std::string link) {
    {
        std::lock_guard l(links_mutex);
        if (!page_listening) {
            waiting_links.push_back(std::move(link));
            return;
        }
    }
    emit_link(app, link);
}

void deep_link_page_listens(const AppHandle& app, const std::string& event) {
    if (event != kDeepLinkEvent) return;
    std::vector<std::string> links;
    {
        std::lock_guard l(links_mutex);
        page_listening = true;
        links.swap(waiting_links);
    }
    if (links.empty()) return;
    // On the main thread the hub delivers at once, ahead of this call's answer, when the page's
    // listener is not in place yet; a later turn of the loop comes after the answer.
    struct Pending {
        AppHandle app;
        std::vector<std::string> links;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            for (const auto& link : p->links) emit_link(p->app, link);
            return G_SOURCE_REMOVE;
        },
        new Pending{app, std::move(links)}, +[](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace moriv::shell
