#pragma once
// Byte streams of the app's scheme: a request for /.byte-stream/<name>/<key> from one of the
// app's own pages is answered, as the bytes come, by the stream that `open(key)` gives; no
// stream (an unknown key) answers 404. The body ends when the stream is closed.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/byte_stream.hpp"

namespace moriv::shell {

using OpenByteStream = std::function<std::shared_ptr<ByteStream>(std::string_view key)>;

// Before the app runs.
void serve_byte_stream(std::string name, OpenByteStream open);

// For the scheme's handler: answers the request and says true when it is a byte stream's.
bool answer_byte_stream(WebKitURISchemeRequest* request);

}  // namespace moriv::shell
