#include "shell/ipc_message.hpp"

namespace moriv::shell {

std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text) {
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
