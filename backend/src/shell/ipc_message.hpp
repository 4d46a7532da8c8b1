#pragma once
// The page's call as the bridge script sends it: {"key", "cmd", "args"} or {"key", "cmd", "bytes"}.
#include <expected>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace moriv::shell {

struct IpcMessage {
    std::string key;
    std::string cmd;
    Payload payload;  // the argument object, or the raw bytes of a bytes body
};

// Never throws; any text that is not such a message is an error. A lone UTF-16 surrogate escape
// in a string is read as U+FFFD. An object given as one argument keeps a repeated key as a second
// entry, so that a record's decoder can refuse it; elsewhere the last of repeated keys counts.
std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text);

}  // namespace moriv::shell
