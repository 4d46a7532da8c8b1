/*
 * Answers requests for byte streams by finding the opener registered under the path's name and
 * wrapping the stream it gives in a GInputStream that WebKit reads as the response body. A read
 * that finds no bytes stays parked as the input's one pending GTask; the stream's wake then posts
 * a retry to the main thread, which completes it. The wake holds a weak reference to the input, so
 * the writer and the reader may go in either order. The route table has its own mutex because
 * openers are looked up from other threads too.
 */
#include "shell/byte_stream_route.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <utility>

#include "shell/main_thread.hpp"
#include "shell/page_origin.hpp"

namespace moriv::shell {

namespace {

constexpr std::string_view kPrefix = "/.byte-stream/";

std::mutex routes_m;
// The transparent comparator lets find() take a string_view without building a string.
std::map<std::string, OpenByteStream, std::less<>>& routes() {
    static std::map<std::string, OpenByteStream, std::less<>> r;
    return r;
}

struct WeakInput;

// A GInputStream over a ByteStream whose asynchronous reads wait for bytes without a thread:
// an empty read is completed on the main thread once the writer wakes it.
struct ByteInput {
    // Must stay the first member: GObject casts between GInputStream and ByteInput by address.
    GInputStream parent;
    // Held through a pointer because GObject allocates the instance without running C++
    // constructors; byte_input_new allocates it and finalize deletes it.
    std::shared_ptr<ByteStream>* stream;
    std::shared_ptr<WeakInput>* weak;
    GTask* pending;  // the read waiting for bytes
    // The reader's own memory, which stays valid until the pending task is answered.
    void* buffer;
    gsize count;
    gulong cancel_id;
};

struct ByteInputClass {
    GInputStreamClass parent_class;
};

GType byte_input_get_type();
G_DEFINE_TYPE(ByteInput, byte_input, G_TYPE_INPUT_STREAM)

void try_pending(ByteInput* self);

// Made with the stream, so wakes from the writer's thread never touch an object being finalized.
struct WeakInput {
    GWeakRef ref;
    explicit WeakInput(ByteInput* self) { g_weak_ref_init(&ref, self); }
    ~WeakInput() { g_weak_ref_clear(&ref); }
    // GLib registers the address of the GWeakRef, so it must not be copied or moved.
    WeakInput(const WeakInput&) = delete;
    WeakInput& operator=(const WeakInput&) = delete;
};

// The waiting read is tried again on the main thread; a wake after the stream is gone does nothing.
std::function<void()> retry(std::shared_ptr<WeakInput> weak) {
    return [weak] {
        // The strong reference is held across try_pending because answering the task can release
        // the last other one.
        if (auto* obj = static_cast<ByteInput*>(g_weak_ref_get(&weak->ref))) {
            try_pending(obj);
            g_object_unref(obj);
        }
    };
}

void retry_on_main(std::shared_ptr<WeakInput> weak) { run_on_main(retry(std::move(weak))); }

// Clears the slot before the caller returns the task: returning it may run the reader's callback
// at once, and that callback may start the next read. The caller still owns the task and releases
// it.
void finish_pending(ByteInput* self, GTask* task) {
    self->pending = nullptr;
    if (self->cancel_id) {
        g_cancellable_disconnect(g_task_get_cancellable(task), self->cancel_id);
        self->cancel_id = 0;
    }
}

void try_pending(ByteInput* self) {
    GTask* task = self->pending;
    if (!task) return;
    // Checked before reading, so that a cancelled read takes no bytes out of the stream.
    if (g_cancellable_is_cancelled(g_task_get_cancellable(task))) {
        finish_pending(self, task);
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled");
        g_object_unref(task);
        return;
    }
    auto r = (*self->stream)->read(static_cast<char*>(self->buffer), self->count);
    if (r.status == ByteStream::Status::Empty) return;  // woken again with the next bytes
    // Data and the end both come here; GInputStream takes a count of 0 as the end of the body.
    finish_pending(self, task);
    g_task_return_int(task, static_cast<gssize>(r.size));
    g_object_unref(task);
}

// Runs inside the cancellable's signal, where disconnecting from it would wait for this very
// handler: the read is answered from a later turn of the main loop, never from here.
void on_cancelled(GCancellable*, gpointer self) { queue_on_main(retry(*static_cast<ByteInput*>(self)->weak)); }

void byte_input_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                           GAsyncReadyCallback callback, gpointer data) {
    auto* self = reinterpret_cast<ByteInput*>(stream);
    // The task holds a reference to the stream, so the input cannot be finalized while a read is
    // waiting.
    GTask* task = g_task_new(stream, cancellable, callback, data);
    self->pending = task;
    self->buffer = buffer;
    self->count = count;
    // If the cancellable is already cancelled, the handler runs inside this call and the id is 0.
    // try_pending below then answers the read, and the queued retry finds nothing pending.
    if (cancellable) self->cancel_id = g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), self, nullptr);
    try_pending(self);
}

gssize byte_input_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

// Only asynchronous reads: a blocking one would hold the main thread.
gssize byte_input_read(GInputStream*, void*, gsize, GCancellable*, GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "only asynchronous reads");
    return -1;
}

gboolean byte_input_close(GInputStream* stream, GCancellable*, GError**) {
    (*reinterpret_cast<ByteInput*>(stream)->stream)->abandon();
    return TRUE;
}

// GInputStream closes itself on disposal, so abandon() can be reached a second time here. A wake
// still held by the writer keeps its own share of WeakInput and finds the weak reference empty.
void byte_input_finalize(GObject* object) {
    auto* self = reinterpret_cast<ByteInput*>(object);
    (*self->stream)->abandon();
    delete self->stream;
    delete self->weak;
    G_OBJECT_CLASS(byte_input_parent_class)->finalize(object);
}

void byte_input_class_init(ByteInputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = byte_input_finalize;
    auto* input = G_INPUT_STREAM_CLASS(klass);
    input->read_fn = byte_input_read;
    // Replaces GInputStream's default, which would run the blocking read_fn on a thread.
    input->read_async = byte_input_read_async;
    input->read_finish = byte_input_read_finish;
    input->close_fn = byte_input_close;
}

void byte_input_init(ByteInput* self) {
    self->stream = nullptr;
    self->weak = nullptr;
    self->pending = nullptr;
    self->cancel_id = 0;
}

GInputStream* byte_input_new(std::shared_ptr<ByteStream> stream) {
    auto* self = static_cast<ByteInput*>(g_object_new(byte_input_get_type(), nullptr));
    self->stream = new std::shared_ptr<ByteStream>(stream);
    self->weak = new std::shared_ptr<WeakInput>(std::make_shared<WeakInput>(self));
    // Set before the input is handed out, so the first read that comes up empty already has a wake
    // to wait for.
    stream->set_wake([weak = *self->weak] { retry_on_main(weak); });
    return G_INPUT_STREAM(self);
}

void fail(WebKitURISchemeRequest* request, int code, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Only the app's own pages read its streams; a previewed site in another view does not.
bool from_app_page(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!uri) return false;
    std::string_view at(uri);
    std::string origin = page_origin();
    return at.starts_with(origin) && (at.size() == origin.size() || at[origin.size()] == '/');
}

}  // namespace

void serve_byte_stream(std::string name, OpenByteStream open) {
    std::lock_guard<std::mutex> l(routes_m);
    routes().insert_or_assign(std::move(name), std::move(open));
}

std::shared_ptr<ByteStream> open_byte_stream(std::string_view name, std::string_view key) {
    OpenByteStream open;
    {
        std::lock_guard<std::mutex> l(routes_m);
        auto it = routes().find(name);
        // The opener is copied and called after the lock is released, so a slow opener holds up no
        // other lookup and may itself register a route.
        if (it != routes().end()) open = it->second;
    }
    return open ? open(key) : nullptr;
}

// False leaves the request untouched for the caller. Once the prefix matches, the request is
// finished here, with a body or an error, and the result is true.
bool answer_byte_stream(WebKitURISchemeRequest* request) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string_view path = raw ? raw : "";
    if (!path.starts_with(kPrefix)) return false;
    path.remove_prefix(kPrefix.size());
    // Splits at the first slash, so "a/b/c" gives the name "a" and the key "b/c".
    auto slash = path.find('/');
    std::shared_ptr<ByteStream> stream;
    if (slash != std::string_view::npos && from_app_page(request)) {
        stream = open_byte_stream(path.substr(0, slash), path.substr(slash + 1));
    }
    if (!stream) {
        fail(request, G_IO_ERROR_NOT_FOUND, "no such stream");
        return true;
    }
    GInputStream* input = byte_input_new(std::move(stream));
    // The length -1 means unknown: the body lasts until a read returns 0.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(input, -1);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", page_origin().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and its response hold their own references by now, so these two are dropped.
    g_object_unref(response);
    g_object_unref(input);
    return true;
}

}  // namespace moriv::shell
