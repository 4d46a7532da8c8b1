/*
 * Opens and steers one child web view over the window "main". The view lives in a lockable slot of
 * AcademyState: navigate fills it, resize, reload and execute_js act on it, destroy empties it,
 * and each takes the lock before touching it. Navigate passes its address through
 * academy_origin_allowed first, and the callbacks it installs use the same test for later page
 * loads. With an empty slot, the commands other than navigate succeed without doing anything.
 */
#include <gio/gio.h>
#include <glib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

#include "academy/state.hpp"
#include "lib/arg.hpp"
#include "lib/command.hpp"
#include "preview/server/manager.hpp"
#include "shell/assets/build_settings.hpp"

namespace moriv {

namespace events {
struct AcademyPageLoaded {};
MORIV_EVENT(AcademyPageLoaded, "academy-page-loaded")
}  // namespace events

namespace {

std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool host_allowed(const std::string& host) {
    const std::string domain(build_settings::kMakerDomain);
    auto ends_with_sub = [&](const std::string& base) {
        // The dot must stand right before the domain, with at least one character before it: "a."
        // plus the domain passes, while "a" plus the domain or "." plus the domain does not.
        return host.size() > base.size() + 1 && host.ends_with(base) && host[host.size() - base.size() - 1] == '.';
    };
    const std::string www = "www." + domain;
    return host == domain || host == www || ends_with_sub(domain);
}

std::string blocked(const std::string& url) { return "Navigation blocked: " + url + " is not an allowed origin"; }

// Frames may hold inline documents of the page itself.
bool inline_document(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

// A main-frame page outside the maker's site goes to the system browser instead.
bool keep_on_site(std::string_view uri) {
    if (academy_origin_allowed(uri) || inline_document(uri)) return true;
    const std::string address(uri);
    GUri* parsed = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    bool web = false;
    if (parsed) {
        // Only http and https addresses with a non-empty host go to the browser; a mailto:
        // address, for instance, is refused without opening anything.
        const std::string scheme = lower(g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "");
        web = (scheme == "http" || scheme == "https") && g_uri_get_host(parsed) && *g_uri_get_host(parsed);
        g_uri_unref(parsed);
    }
    if (web) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
            spdlog::warn("[Academy] cannot open an outside page in the browser: {}", error ? error->message : "?");
            if (error) g_error_free(error);
        }
    }
    return false;
}

shell::ViewBounds view_bounds(const AcademyBounds& b) { return {b.x, b.y, b.width, b.height}; }

}  // namespace

namespace {

bool origin_allowed(const std::string& text) {
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    // GLib owns these strings until the unref below, so they are copied first.
    const std::string scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    const std::string host = lower(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
    g_uri_unref(uri);
    return scheme == "https" && !host.empty() && host_allowed(host);
}

}  // namespace

bool academy_origin_allowed(std::string_view url) {
    // A backslash is a path separator to the web view but part of the user information to the
    // URL reader here: "https://127.0.0.1\\@site/" would be checked for one host and open another.
    if (url.find('\\') != std::string_view::npos) return false;
    const std::string text(url);
    // Both readings must pass: the address as written, and as the web view will load it.
    return origin_allowed(text) && origin_allowed(shell::web_address(text));
}

// The JSON is dumped without line breaks and with non-ASCII characters escaped, so it stays on one
// line of plain ASCII. Object.freeze is shallow: nested objects of the session can still be
// changed by the page. Without a session only the flag is set.
std::string academy_init_script(const std::optional<Json>& session) {
    std::string script = "(function() {\n  window.__moriv_academy = true;\n  ";
    // Data only: the JSON text is an expression with no code of the caller's in it.
    if (session) script += "window.__moriv_session = Object.freeze(" + session->dump(-1, ' ', true) + ");";
    script += "\n})()";
    return script;
}

// An existing view is only sent to the new address; bounds and session count just when a view is
// created. Moving an open view takes academy_resize.
AcademyResult academy_navigate(const AppHandle& app, AcademyState& state, shell::ChildViews& views,
                               Arg<"url", std::string> url, Arg<"bounds", AcademyBounds> bounds,
                               Arg<"session", std::optional<Json>> session) {
    if (!academy_origin_allowed(*url)) return std::unexpected(blocked(*url));
    auto v = state.view->lock();
    if (!v) return std::unexpected(std::string(kPoisoned));
    if (**v) return (**v)->navigate(*url);
    if (!views.has_window("main")) return std::unexpected(std::string("Main window not found"));
    const std::string domain(build_settings::kMakerDomain);
    shell::ChildViewOptions options;
    options.label = "academy";
    options.url = *url;
    options.init_script = academy_init_script(*session);
    // The session reaches only the maker's own pages.
    options.init_script_pages = {"https://" + domain + "/*", "https://*." + domain + "/*"};
    // Looser than the main-frame test: any http or https address passes here, while keep_on_site
    // holds the main frame to the maker's site.
    options.allow_navigation = [](std::string_view uri) {
        return academy_origin_allowed(uri) || inline_document(uri) || uri.starts_with("https://") ||
               uri.starts_with("http://");
    };
    options.allow_main_frame = &keep_on_site;
    // The handle is captured by copy, since the callback can run after this call has returned and
    // a reference could then dangle.
    options.on_load_finished = [app] { app.emit(events::AcademyPageLoaded{}); };
    auto view = views.create("main", std::move(options), view_bounds(*bounds));
    // A failed creation leaves the slot empty, so the next navigate tries again.
    if (!view) return std::unexpected(view.error());
    **v = std::move(*view);
    return {};
}

AcademyResult academy_resize(AcademyState& state, Arg<"bounds", AcademyBounds> bounds) {
    auto v = state.view->lock();
    if (!v) return std::unexpected(std::string(kPoisoned));
    if (!**v) return {};
    // If the move fails, its error is the answer and the size is not touched.
    if (auto ok = (**v)->set_position(bounds->x, bounds->y); !ok) return ok;
    return (**v)->set_size(bounds->width, bounds->height);
}

AcademyResult academy_reload(AcademyState& state) {
    auto v = state.view->lock();
    if (!v) return std::unexpected(std::string(kPoisoned));
    if (!**v) return {};
    // Reloading means navigating to the address the view itself reports, not the one last given to
    // academy_navigate.
    auto current = (**v)->url();
    if (!current) return {};
    return (**v)->navigate(*current);
}

AcademyResult academy_execute_js(AcademyState& state, Arg<"expression", std::string> expression) {
    auto v = state.view->lock();
    if (!v) return std::unexpected(std::string(kPoisoned));
    if (!**v) return {};
    return (**v)->evaluate(*expression);
}

AcademyResult academy_destroy(AcademyState& state) {
    auto v = state.view->lock();
    if (!v) return std::unexpected(std::string(kPoisoned));
    // Emptying the slot before closing means that even a failed close leaves no view in it, and
    // the next navigate builds a new one.
    auto view = std::move(**v);
    if (!view) return {};
    return view->close();
}

void register_academy_commands(CommandRegistry& r) {
    constexpr Runs main = Runs::Main;
    r.add("academy_navigate", main, &academy_navigate);
    r.add("academy_resize", main, &academy_resize);
    r.add("academy_reload", main, &academy_reload);
    r.add("academy_execute_js", main, &academy_execute_js);
    r.add("academy_destroy", main, &academy_destroy);
}

}  // namespace moriv
