#pragma once
// Internal to the shell: the GTK/WebKit application, its windows and what the shell's commands
// reach. The application is also a managed state, so those commands take `GtkApp&`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "lib/work_queue.hpp"
#include "shell/application.hpp"
#include "shell/event_hub.hpp"
#include "shell/window_place.hpp"

namespace moriv::shell {

// One window with its web view. The label names both; the user content manager tells the
// view's calls apart from other views'.
struct PageView {
    std::string window_label;
    std::string webview_label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* ucm = nullptr;
    // Page listeners of the close request: while there are any, the page decides whether a
    // close or quit goes ahead (it may hold unsaved edits). A new document starts with none.
    int close_listeners = 0;
    // Documents committed so far; a second one is a reload of the page.
    int loads = 0;
    // Hidden by the user (Moriv ▸ Hide), not merely not shown yet: a later start brings it back.
    bool hidden_by_user = false;
};

// Whether GDK talks to a Wayland compositor (which places windows itself).
bool is_wayland(GdkDisplay* display);

// Sent to the pages when the user closes "main" or quits while the page listens for it.
namespace events {
// Closing "main" asks the page first (see GtkApp::request_quit).
struct WindowCloseRequested {};
MORIV_EVENT(WindowCloseRequested, "window://close-requested")
}  // namespace events
inline constexpr std::string_view kCloseRequestedEvent = event_name<events::WindowCloseRequested>();
// How long a page that was asked to close has to show it is alive; after that (or as soon as
// WebKit finds its process unresponsive) the shell asks the user itself.
inline constexpr unsigned kCloseAnswerMs = 3000;
inline constexpr const char* kNotRespondingQuestion = "Moriv is not responding. Quit anyway?";

class GtkApp : public Application {
public:
    GtkApp(Context ctx, std::shared_ptr<StateRegistry> states, std::vector<std::string> plugins, RunOptions options);
    ~GtkApp() override;

    AppHandle handle() const override { return AppHandle(hub_); }
    const Context& context() const override { return ctx_; }

    std::expected<void, std::string> start(const std::function<void(CommandRegistry&)>& register_commands);
    void run_loop();

    // Windows (windows.cpp).
    PageView* find_window(const std::string& label);
    PageView* find_webview(const std::string& label);
    std::vector<std::string> window_labels() const;
    std::vector<PageView*> app_pages();
    bool is_local(const PageView& page) const;
    // The user asks to close "main" or to quit: asks the page when it listens, else quits.
    void request_quit();
    // The calling page subscribed to (+1) or dropped (-1) a listener of `event`.
    void page_listens(const Caller& caller, const std::string& event, int delta);
    void on_page_reload(std::function<void()> hook) { on_page_reload_ = std::move(hook); }
    // Moriv ▸ Hide: the window goes off the screen until a later start brings it back.
    void hide_window(PageView& page);
    // A later start: shows and raises the window once the page has shown it, or when the user hid
    // it; `startup_id` is the launcher's token that allows the raise (empty: none).
    void bring_back(PageView& page, const std::string& startup_id);
    // Puts the main window at its kept place (clamped to the screens present) and hands each
    // settled change of it to `save` on the main thread, the last one at quit.
    void keep_main_place(std::optional<std::string> kept, std::function<void(std::string)> save);

private:
    WebKitWebView* create_view(const WindowDef& def, bool controlled_by_automation);
    void create_window(const WindowDef& def);
    void on_window_destroyed(PageView* page);
    void on_load_committed(PageView* page);
    void quit();
    // The main window's place (windows.cpp): put, followed and saved.
    void put_main(PageView& main, const ScreenRect& rect, bool maximized);
    void main_moved();
    void save_main_place();
    void flush_main_place();
    void allow_automation();
    // A close request the page was sent: checks that the page is alive, and asks natively when
    // it is not (windows.cpp).
    void watch_close(PageView* main);
    void close_watch_due();
    void page_unresponsive(PageView* page);
    void ask_not_responding();
    void not_responding_answer(int response);

    // Page calls (page_calls.cpp).
    static std::string new_message_key();
    static gboolean message_cb(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void on_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply);

    Context ctx_;
    std::shared_ptr<StateRegistry> states_;
    std::vector<std::string> plugins_;
    RunOptions options_;
    std::string message_key_;
    std::string page_origin_;  // where the pages come from (page_origin.hpp)
    std::shared_ptr<EventHub> hub_;
    std::shared_ptr<WorkQueue> command_thread_;
    std::shared_ptr<WorkQueue> blocking_;
    std::shared_ptr<WorkQueue> remote_;
    std::unique_ptr<CommandRegistry> registry_;
    WebKitWebContext* web_context_ = nullptr;
    std::vector<std::unique_ptr<PageView>> pages_;
    GMainLoop* loop_ = nullptr;
    std::function<void()> on_page_reload_;
    std::function<void(std::string)> save_place_;
    guint place_timer_ = 0;  // a change of the main window's place waiting to settle
    WindowPlace main_place_;
    bool place_saved_ = false;
    guint close_watch_ = 0;          // the timer of a close request under watch
    std::uint64_t close_probe_ = 0;  // which liveness check is the current one
    bool close_probe_answered_ = false;
    GtkWidget* close_question_ = nullptr;  // the native question, while it is on screen
};

}  // namespace moriv::shell
