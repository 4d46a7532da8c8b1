#pragma once
// Child web views laid over a window's own view: an external page in a web context of its own,
// with its own user content manager and no message handler, so it can call no command and gets
// no application event. Main thread only.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moriv::shell {

class GtkApp;

// A rectangle in CSS pixels of the window's page, origin top left.
struct ViewBounds {
    double x = 0, y = 0, width = 0, height = 0;
};

struct ChildViewOptions {
    std::string label;
    std::string url;
    // Runs in the top-level document of every page, before the page's own scripts; frames do not get it.
    std::string init_script;
    // Asked for every navigation of the view's documents; a refused one does not happen.
    std::function<bool(std::string_view uri)> allow_navigation;
    // URL patterns ("https://host/*") of the pages the init script runs in; empty: every page.
    std::vector<std::string> init_script_pages;
    // Asked when a main-frame load starts or is redirected; a refused one is stopped. Frames are
    // not asked.
    std::function<bool(std::string_view uri)> allow_main_frame;
    // Runs on the main thread each time a main-frame load has finished.
    std::function<void()> on_load_finished;
    // Runs on the main thread when the view's web process has ended on its own: "crashed",
    // "memory" (it went over its memory limit) or "ended". The view stays; a navigation starts a
    // new process.
    std::function<void(std::string_view reason)> on_process_ended;
};

class ChildView {
public:
    virtual ~ChildView() = default;
    virtual const std::string& label() const = 0;
    virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
    virtual std::expected<std::string, std::string> url() const = 0;
    virtual std::expected<void, std::string> set_position(double x, double y) = 0;
    virtual std::expected<void, std::string> set_size(double width, double height) = 0;
    // Evaluates in the top-level document without waiting for a result.
    virtual std::expected<void, std::string> evaluate(const std::string& script) = 0;
    // A PNG data URL of what the view shows, or nothing; `done` runs later on the main thread.
    virtual void snapshot(std::function<void(std::optional<std::string>)> done) = 0;
    virtual std::expected<void, std::string> close() = 0;
};

// Creates child views in the application's windows; a managed state of the shell.
class ChildViews {
public:
    explicit ChildViews(GtkApp* app = nullptr) : app_(app) {}
    // Fails with "Main window not found"-style text when the window does not exist, or the shell's error.
    std::expected<std::unique_ptr<ChildView>, std::string> create(const std::string& window_label,
                                                                  ChildViewOptions options, ViewBounds bounds);
    bool has_window(const std::string& window_label) const;

private:
    GtkApp* app_;
};

// `url` as the web views parse it (the WHATWG URL rules: backslashes, blanks and dot segments
// resolved, the host lowered and decoded); the text unchanged when it is no valid address.
std::string web_address(const std::string& url);

// How many GTK pixels one CSS pixel of a page takes: its zoom level times the text scale WebKit
// applies from the screen's resolution (96 dpi is 1; GDK_DPI_SCALE and Xft/DPI raise it).
double page_zoom(double zoom_level, double screen_resolution);
// CSS pixels of a page with that zoom, in the GTK pixels a child widget is placed in.
ViewBounds to_widget_pixels(const ViewBounds& css, double zoom);

// Bounds a view can take: finite numbers. Zero or negative sizes hide the view.
std::expected<void, std::string> check_bounds(const ViewBounds& b);

}  // namespace moriv::shell
