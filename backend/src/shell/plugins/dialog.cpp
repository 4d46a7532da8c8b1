// plugin:dialog — the file and folder picker, answered when the user has chosen.
#include "lib/record.hpp"
#include "shell/gtk_app.hpp"
#include "shell/plugins/plugins.hpp"

namespace moriv::shell {

struct OpenDialogOptions {
    std::optional<bool> directory;  // absent: pick files
    std::optional<bool> multiple;   // absent: one
    std::optional<std::string> title;
    std::optional<std::string> default_path;
};
// The page writes the keys in camel case, so default_path arrives as "defaultPath".
MORIV_RECORD(OpenDialogOptions, (directory, multiple, title, default_path), .keys = Keys::Camel)

namespace {

// Answers a path, a list of paths (multiple), or null when cancelled.
void open(GtkApp& app, const Caller& caller, Arg<"options", std::optional<OpenDialogOptions>> options,
          Deferred answer) {
    // Missing options count as an object with every field absent: one file, GTK's own title and no
    // starting folder.
    const OpenDialogOptions o = options->value_or(OpenDialogOptions{});
    const bool multiple = o.multiple.value_or(false);
    const std::string title = o.title.value_or("");
    PageView* page = app.find_window(caller.window);
    // An empty title is passed as null so that GTK uses its default, and a caller without a window
    // gets a picker without a parent. The native chooser is no widget and no window owns it: the
    // reference made here lasts until the response handler drops it.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), page ? page->window : nullptr,
        o.directory.value_or(false) ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (o.default_path) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), o.default_path->c_str());
    // The picker is shown without blocking, so the answer has to outlive this function. The
    // signal's closure owns this block and deletes it when the chooser is gone.
    struct Pending {
        Deferred answer;
        bool multiple;
    };
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            Json result = nullptr;
            // Any other response, such as cancelling, leaves the result null.
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                Json paths = Json::array();
                // The list owns its names: each is copied into the JSON before it is freed, and
                // g_slist_free then releases only the links.
                for (GSList* f = files; f; f = f->next) {
                    paths.push_back(static_cast<const char*>(f->data));
                    g_free(f->data);
                }
                g_slist_free(files);
                // With multiple set, even a single choice is a list: ["/a"] rather than "/a".
                if (p->multiple) result = paths;
                else if (!paths.empty()) result = paths[0];
            }
            p->answer(result);
            g_object_unref(dialog);
        }),
        new Pending{std::move(answer), multiple}, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void register_dialog_commands(CommandRegistry& r) { r.add("plugin:dialog|open", Runs::Main, &open); }

}  // namespace moriv::shell
