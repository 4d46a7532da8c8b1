/*
 * Creates, moves, reloads and closes the preview's child view together with its devtools bridge.
 * Both live in one locked slot: the first successful preview_navigate fills it, later calls reuse
 * the view, and preview_destroy empties it. An address given to preview_navigate passes
 * parse_preview_url and then preview_may_show, and the view receives that same filter in its
 * options. Resize and reload succeed without effect when there is no view.
 */
#include "preview/view.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include "preview/devtools/agent.hpp"
#include "preview/server/manager.hpp"
#include "shell/main_thread.hpp"

namespace moriv {

bool preview_may_show(std::string_view uri) {
    auto starts = [&](std::string_view p) {
        return uri.size() >= p.size() && g_ascii_strncasecmp(uri.data(), p.data(), p.size()) == 0;
    };
    if (starts("http://") || starts("https://")) return true;
    // Frames may hold inline documents; they load nothing from outside.
    return uri == "about:blank" || uri == "about:srcdoc";
}

std::expected<std::string, std::string> parse_preview_url(const std::string& url) {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        std::string message = error ? error->message : "invalid URL";
        if (error) g_error_free(error);
        return std::unexpected(message);
    }
    // These pointers belong to uri, so both tests on them are done before the unref.
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    bool empty_host = !host || !*host;
    g_uri_unref(uri);
    if (web && empty_host) return std::unexpected(std::string("empty host"));
    return url;
}

namespace {

shell::ViewBounds view_bounds(const PreviewBounds& b) { return {b.x, b.y, b.width, b.height}; }

std::string blocked(const std::string& url) {
    return "Navigation blocked: " + url + " is not an http, https or about:blank address";
}

// A screenshot the page could not export comes from the view itself, as the same event.
preview::DevToolsBridge::NativeScreenshot native_screenshot(AppHandle app, std::weak_ptr<Guarded<PreviewSlot>> weak) {
    // The pointer is weak because the slot owns the bridge that receives this callback; a strong
    // one could keep the slot alive through its own content.
    return [app, weak](Json request_id) {
        shell::run_on_main([app, weak, request_id] {
            // Without a request id the data goes out bare; with the id "r1" it becomes
            // {"requestId": "r1", "data": ...}. The data is null when there is no image.
            auto answer = [app, request_id](std::optional<std::string> url) {
                Json data = url ? Json(*url) : Json(nullptr);
                app.emit(preview::events::PreviewScreenshotResult{
                    request_id.is_null() ? data : Json{{"requestId", request_id}, {"data", data}}});
            };
            auto slot = weak.lock();
            if (!slot) return answer(std::nullopt);
            auto s = slot->lock();
            if (!s || !(*s)->webview) return answer(std::nullopt);
            (*s)->webview->snapshot(answer);
        });
    };
}

}  // namespace

PreviewResult preview_navigate(const AppHandle& app, PreviewState& state, shell::ChildViews& views,
                               Arg<"url", std::string> url, Arg<"bounds", PreviewBounds> bounds) {
    auto s = state.slot->lock();
    if (!s) return std::unexpected(std::string(kPoisoned));
    // An existing view only changes its address: the bounds are ignored here and left to
    // preview_resize. A refused address leaves the current page in place.
    if ((*s)->webview) {
        auto parsed = parse_preview_url(*url);
        if (!parsed) return std::unexpected(parsed.error());
        if (!preview_may_show(*parsed)) return std::unexpected(blocked(*url));
        return (*s)->webview->navigate(*parsed);
    }
    if (auto ok = shell::check_bounds(view_bounds(*bounds)); !ok) return std::unexpected(ok.error());
    // The bridge starts before the view because the agent script needs its port and token. It
    // stays local until the view exists, so a failure below destroys it and leaves the slot empty
    // for another try.
    auto bridge = preview::DevToolsBridge::start(app, native_screenshot(app, state.slot));
    if (!bridge) return std::unexpected("DevTools bridge: " + bridge.error());
    std::string agent = preview::prepare_agent((*bridge)->port(), (*bridge)->token());
    if (!views.has_window("main")) return std::unexpected(std::string("Main window not found"));
    auto parsed = parse_preview_url(*url);
    if (!parsed) return std::unexpected(parsed.error());
    if (!preview_may_show(*parsed)) return std::unexpected(blocked(*url));
    shell::ChildViewOptions options{"preview", *parsed, std::move(agent), &preview_may_show};
    // The panel re-arms what lives in the page (the element picker) on each load, and shows an
    // ended web process instead of a blank view.
    options.on_load_finished = [app] { app.emit(events::PreviewPageLoaded{}); };
    options.on_process_ended = [app](std::string_view reason) {
        app.emit(events::PreviewProcessEnded{std::string(reason)});
    };
    auto view = views.create("main", std::move(options), view_bounds(*bounds));
    if (!view) return std::unexpected(view.error());
    (*s)->webview = std::move(*view);
    (*s)->bridge = std::move(*bridge);
    return {};
}

PreviewResult preview_resize(PreviewState& state, Arg<"bounds", PreviewBounds> bounds) {
    auto s = state.slot->lock();
    if (!s) return std::unexpected(std::string(kPoisoned));
    if (!(*s)->webview) return {};
    // A failed move ends the call before the size is touched.
    if (auto ok = (*s)->webview->set_position(bounds->x, bounds->y); !ok) return ok;
    return (*s)->webview->set_size(bounds->width, bounds->height);
}

PreviewResult preview_reload(PreviewState& state) {
    auto s = state.slot->lock();
    if (!s) return std::unexpected(std::string(kPoisoned));
    if (!(*s)->webview) return {};
    // The address the view reports now may differ from the one last given to preview_navigate.
    auto current = (*s)->webview->url();
    if (!current) return {};
    return (*s)->webview->navigate(*current);
}

PreviewResult preview_destroy(PreviewState& state) {
    auto s = state.slot->lock();
    if (!s) return std::unexpected(std::string(kPoisoned));
    // Moving both owners out empties the slot even when close reports an error, so the next
    // preview_navigate builds a new pair and a second destroy succeeds with nothing to do.
    if (auto bridge = std::move((*s)->bridge)) {
        bridge->stop_and_join();
        spdlog::info("[DevTools] bridge stopped");
    }
    if (auto view = std::move((*s)->webview)) return view->close();
    return {};
}

}  // namespace moriv
