#pragma once
// Byte streams of the app's scheme: a request for /.byte-stream/<name>/<key> from one of the
// app's own pages is answered, as the bytes come, by the stream that `open(key)` gives; without
// one (an unknown key, another page) the request fails. The body ends when the stream is closed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/byte_stream.hpp"

// Declared here so that the composition root registers streams without WebKit's headers.
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace moriv::shell {

using OpenByteStream = std::function<std::shared_ptr<ByteStream>(std::string_view key)>;

// Before the app runs.
void serve_byte_stream(std::string name, OpenByteStream open);

// The stream that route `name` gives for `key`; null for an unknown route or key. Any thread.
std::shared_ptr<ByteStream> open_byte_stream(std::string_view name, std::string_view key);

// For the scheme's handler: answers the request and says true when it is a byte stream's.
bool answer_byte_stream(WebKitURISchemeRequest* request);

}  // namespace moriv::shell
