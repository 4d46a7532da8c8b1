#pragma once
// Internal to the shell: the GTK/WebKit application and what its plugins need.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "lib/work_queue.hpp"
#include "shell/application.hpp"

namespace moriv::shell {

// Runs a task on the GTK main thread (at once when already there).
void run_on_main(std::function<void()> task);
bool on_main_thread();

// A page call waiting for its answer; answered once, on the main thread.
class Reply {
public:
    Reply(WebKitScriptMessageReply* reply, JSCContext* ctx);
    ~Reply();
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    void ok(const Json& value);
    void err(const std::string& text);
    // Leaves the call unanswered on purpose.
    void drop();

private:
    void send(const Json& envelope);
    WebKitScriptMessageReply* reply_;
    JSCContext* ctx_;
    bool sent_ = false;
};

struct PageView {
    std::string window_label;
    std::string webview_label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* ucm = nullptr;
};

class GtkApp;

// Events from any thread, delivered to every application page in order, batched per drain.
class EventHub : public EventSink {
public:
    explicit EventHub(GtkApp* app) : app_(app) {}
    void emit(std::string_view event, Json payload) override;
    void detach();

private:
    void drain();
    std::mutex mutex_;
    GtkApp* app_;
    std::vector<std::pair<std::string, Json>> queue_;
    bool scheduled_ = false;
};

class GtkApp : public Application {
public:
    GtkApp(Context ctx, std::shared_ptr<StateRegistry> states, std::vector<std::string> plugins, RunOptions options);
    ~GtkApp() override;

    AppHandle handle() const override { return AppHandle(hub_); }
    const Context& context() const override { return ctx_; }

    std::expected<void, std::string> start(const std::function<void(CommandRegistry&)>& register_commands);
    void run_loop();

    // For plugins.
    PageView* find_window(const std::string& label);
    std::vector<std::string> window_labels() const;
    std::vector<PageView*> app_pages();
    bool is_local(const PageView& page) const;
    bool has_plugin(const std::string& name) const;

private:
    friend class EventHub;
    WebKitWebView* create_view(const WindowDef& def, bool controlled_by_automation);
    void create_window(const WindowDef& def);
    void on_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply);
    void on_window_destroyed(PageView* page);
    static gboolean message_cb(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);

    Context ctx_;
    std::shared_ptr<StateRegistry> states_;
    std::vector<std::string> plugins_;
    RunOptions options_;
    std::string message_key_;
    std::shared_ptr<EventHub> hub_;
    std::unique_ptr<WorkQueue> command_thread_;
    std::unique_ptr<WorkQueue> runtime_;
    std::unique_ptr<CommandRegistry> registry_;
    WebKitWebContext* web_context_ = nullptr;
    std::vector<std::unique_ptr<PageView>> pages_;
    GMainLoop* loop_ = nullptr;
};

// Plugin commands ("plugin:<plugin>|<command>") after the permission check.
void handle_plugin_command(GtkApp& app, PageView& caller, const std::string& plugin, const std::string& command,
                           const Json& args, std::shared_ptr<Reply> reply);

}  // namespace moriv::shell
