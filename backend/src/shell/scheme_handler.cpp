/*
 * Answers WebKit's requests for the application's own URI scheme. Registration binds the callback
 * and the asset table to the web context, and WebKit then calls it for each request. The
 * byte-stream route is asked first, and a request it takes goes no further; the others are looked
 * up in the table and finished with a status, a content type and headers.
 */
#include "shell/scheme_handler.hpp"

#include <string>

#include "shell/assets/assets.hpp"
#include "shell/byte_stream_route.hpp"
#include "shell/context.hpp"

namespace moriv::shell {

namespace {

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer table) {
    if (answer_byte_stream(request)) return;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto res = assets::serve_request(*static_cast<const assets::AssetTable*>(table), uri ? uri : "", kAppOrigin);
    // WebKit reads the body after this function has returned, so the string moves to the heap and
    // the GBytes deletes it when its last reference goes. The stream holds its own reference,
    // which is why the local one can be dropped at once.
    auto* body = new std::string(std::move(res.body));
    const auto length = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, res.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", res.content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", res.allow_origin.c_str());
    if (res.csp) soup_message_headers_append(headers, "Content-Security-Policy", res.csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const assets::AssetTable& table) {
    // The cast only fits the table into the untyped pointer, and the callback reads it as const
    // again. No destroy function is given, since the context does not own it.
    webkit_web_context_register_uri_scheme(context, kAppScheme, scheme_request_cb,
                                           const_cast<assets::AssetTable*>(&table), nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(sec, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAppScheme);
}

}  // namespace moriv::shell
