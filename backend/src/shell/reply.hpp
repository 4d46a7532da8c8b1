#pragma once
// A page call waiting for its answer; answered once, on the main thread.
#include <webkit2/webkit2.h>

#include <string>

#include "lib/json.hpp"

namespace moriv::shell {

// What the page's bridge receives for {key: value}: a text as a string in an object of that one
// key, anything else as the JSON text of that object, which the bridge parses. A text sent inside
// JSON was escaped here, copied to the page as a wider string and parsed there again: for a 1 MiB
// file that was most of its read's round trip. A text that is not valid UTF-8 (or holds a NUL)
// goes as JSON, whose writer puts U+FFFD for each invalid byte sequence.
JSCValue* reply_value(JSCContext* ctx, const char* key, const Json& value);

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
    void send(const char* key, const Json& value);
    WebKitScriptMessageReply* reply_;
    JSCContext* ctx_;
    bool sent_ = false;
};

}  // namespace moriv::shell
