#include "shell/ipc_message.hpp"

namespace moriv::shell {

namespace {
// Values nested deeper than this are refused before parsing: copying or printing them would
// recurse that deep.
constexpr int kMaxDepth = 256;

bool nesting_within_limit(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}
}  // namespace

std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text) {
    if (!nesting_within_limit(text)) return std::unexpected(std::string("malformed IPC message"));
    Json message = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!message.is_object()) return std::unexpected(std::string("malformed IPC message"));
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return std::unexpected(std::string("malformed IPC message"));
    IpcMessage m;
    m.cmd = cmd->get<std::string>();
    if (auto key = message.find("key"); key != message.end() && key->is_string()) m.key = key->get<std::string>();
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        if (!bytes->is_array()) return std::unexpected(std::string("malformed IPC message"));
        Bytes out;
        out.reserve(bytes->size());
        for (const auto& b : *bytes) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
                return std::unexpected(std::string("malformed IPC message"));
            out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
        }
        m.payload = std::move(out);
    } else if (auto args = message.find("args"); args != message.end()) {
        m.payload = std::move(*args);
    } else {
        m.payload = Json::object();
    }
    return m;
}

}  // namespace moriv::shell
