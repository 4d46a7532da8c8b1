#pragma once
// A page call waiting for its answer; answered once, on the main thread.
#include <webkit2/webkit2.h>

#include <string>

#include "lib/json.hpp"

namespace moriv::shell {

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

}  // namespace moriv::shell
