// plugin:webview — the calling page's own web view.
#include "shell/gtk_app.hpp"
#include "shell/plugins/plugins.hpp"

namespace moriv::shell {

namespace {

// A build with NDEBUG refuses before it looks for the page. Other builds show the inspector of the
// calling web view; a repeated call shows it again and does not close it.
MessageResult<void> toggle_devtools(GtkApp& app, const Caller& caller) {
#ifdef NDEBUG
    return std::unexpected(std::string("developer tools are not available in this build"));
#else
    PageView* page = app.find_webview(caller.webview);
    if (!page) return std::unexpected(std::string("window not found"));
    webkit_web_inspector_show(webkit_web_view_get_inspector(page->view));
    return {};
#endif
}

}  // namespace

void register_webview_commands(CommandRegistry& r) {
    r.add("plugin:webview|internal_toggle_devtools", Runs::Main, &toggle_devtools);
}

}  // namespace moriv::shell
