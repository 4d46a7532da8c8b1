// The page-call parser on arbitrary bytes, then the parsed call through the dispatcher, as the
// shell does with what a page posts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/ipc_message.hpp"
#include "subject.hpp"

using moriv::Json;
using moriv::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = moriv::shell::parse_ipc_message(text);

    // The model of a page call: a JSON object with a string "cmd"; "bytes" (when present) an
    // array of integers 0..255, else "args" (when present), else an empty object.
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    bool well_formed = j.is_object() && j.contains("cmd") && j["cmd"].is_string();
    if (well_formed && j.contains("bytes")) {
        const Json& b = j["bytes"];
        well_formed = b.is_array();
        if (well_formed)
            for (const auto& x : b)
                if (!x.is_number_unsigned() || x.get<std::uint64_t>() > 255) well_formed = false;
    }
    if (!parsed) {
        if (parsed.error() != "malformed IPC message") fail("an unexpected parse error", parsed.error());
        if (well_formed) fail("a well-formed call was refused", j.dump());
        return 0;
    }
    if (!well_formed) fail("a malformed call was accepted", std::string(text));

    const moriv::shell::IpcMessage& m = *parsed;
    if (m.cmd != j["cmd"].get<std::string>()) fail("the command name changed", m.cmd);
    std::string key = j.contains("key") && j["key"].is_string() ? j["key"].get<std::string>() : std::string();
    if (m.key != key) fail("the call key changed", m.key);
    if (j.contains("bytes")) {
        const auto* bytes = std::get_if<moriv::Bytes>(&m.payload);
        if (!bytes || bytes->size() != j["bytes"].size()) fail("the bytes body changed", j.dump());
        for (std::size_t i = 0; i < bytes->size(); ++i)
            if ((*bytes)[i] != j["bytes"][i].get<std::uint64_t>()) fail("a body byte changed", j.dump());
    } else {
        const auto* args = std::get_if<Json>(&m.payload);
        Json want = j.contains("args") ? j["args"] : Json::object();
        if (!args || *args != want) fail("the arguments changed", j.dump());
    }
    for (const std::string* s : {&m.cmd, &m.key})
        if (!moriv::fuzz::valid_utf8(*s)) fail("a parsed text is not UTF-8", *s);

    if (auto answer = moriv::fuzz::check_call(m.cmd, m.payload)) moriv::fuzz::check_reply_serialises(*answer);
    return 0;
}
