#pragma once
// The preview: a child web view "preview" of the window "main" showing the learner's page, with
// the devtools bridge its agent reports to. The commands on it run on the main thread.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "lib/decode.hpp"
#include "lib/guarded.hpp"
#include "lib/record.hpp"
#include "preview/devtools/bridge.hpp"
#include "shell/child_view.hpp"

namespace moriv {

namespace events {
struct PreviewPageLoaded {};
MORIV_EVENT(PreviewPageLoaded, "preview://page-loaded")

// The page's web process ended: "memory", "ended" or "crashed".
struct PreviewProcessEnded {
    std::string reason;
};
MORIV_RECORD(PreviewProcessEnded, (reason))
MORIV_EVENT(PreviewProcessEnded, "preview://process-ended")
}  // namespace events

struct PreviewBounds {
    double x = 0, y = 0, width = 0, height = 0;
};

MORIV_RECORD(PreviewBounds, (x, y, width, height), .positional = true)

struct PreviewSlot {
    std::unique_ptr<preview::DevToolsBridge> bridge;
    std::unique_ptr<shell::ChildView> webview;
};

class PreviewState {
public:
    std::shared_ptr<Guarded<PreviewSlot>> slot = std::make_shared<Guarded<PreviewSlot>>();
};

// Only these may be shown in the preview's main frame: http:, https: and about:blank.
bool preview_may_show(std::string_view uri);
// An absolute URL, or the parser's message.
std::expected<std::string, std::string> parse_preview_url(const std::string& url);

using PreviewResult = std::expected<void, std::string>;

PreviewResult preview_navigate(const AppHandle& app, PreviewState& state, shell::ChildViews& views,
                               Arg<"url", std::string> url, Arg<"bounds", PreviewBounds> bounds);
PreviewResult preview_resize(PreviewState& state, Arg<"bounds", PreviewBounds> bounds);
PreviewResult preview_reload(PreviewState& state);
PreviewResult preview_destroy(PreviewState& state);

// Automation (automation.cpp): each hands a script to the view and answers at once.
PreviewResult preview_execute_js(PreviewState& state, Arg<"expression", std::string> expression);
PreviewResult preview_click(PreviewState& state, Arg<"selector", std::string> selector);
PreviewResult preview_fill(PreviewState& state, Arg<"selector", std::string> selector, Arg<"value", std::string> value);
PreviewResult preview_hover(PreviewState& state, Arg<"selector", std::string> selector);
PreviewResult preview_inspect(PreviewState& state, Arg<"selector", std::string> selector,
                              Arg<"requestId", std::optional<std::string>> request_id);
PreviewResult preview_snapshot(PreviewState& state, Arg<"requestId", std::optional<std::string>> request_id);
PreviewResult preview_screenshot(PreviewState& state, Arg<"requestId", std::optional<std::string>> request_id);
PreviewResult preview_set_color_scheme(PreviewState& state, Arg<"scheme", std::string> scheme);

// The script a command hands over: a fixed function called with one JSON argument object.
std::string automation_script(std::string_view function, const Json& args);

}  // namespace moriv
