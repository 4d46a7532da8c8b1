// The page-call parser on arbitrary bytes, then the parsed call through the dispatcher, as the
// shell does with what a page posts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/ipc_message.hpp"
#include "subject.hpp"

using moriv::Json;
using moriv::fuzz::fail;

namespace {

int unit_at(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        char c = text[k];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

// The model's reading of lone surrogates, found another way than the parser's own scan: a
// \uXXXX is an escape when an odd run of backslashes ends at its "u"; escapes of surrogates
// that do not pair with their neighbour become \ufffd.
std::string with_lone_surrogates_replaced(std::string_view text) {
    struct Escape {
        std::size_t at;
        int unit;
    };
    std::vector<Escape> escapes;
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++run;
            continue;
        }
        if (text[i] == 'u' && run % 2 == 1)
            if (int u = unit_at(text, i - 1); u >= 0) escapes.push_back({i - 1, u});
        run = 0;
    }
    auto high = [](int u) { return u >= 0xd800 && u <= 0xdbff; };
    auto low = [](int u) { return u >= 0xdc00 && u <= 0xdfff; };
    std::string out(text);
    for (std::size_t k = 0; k < escapes.size(); ++k) {
        const Escape& e = escapes[k];
        if (high(e.unit) && k + 1 < escapes.size() && escapes[k + 1].at == e.at + 6 && low(escapes[k + 1].unit)) {
            ++k;
            continue;
        }
        if (high(e.unit) || low(e.unit)) out.replace(e.at, 6, "\\ufffd");
    }
    return out;
}

// The entries of every object given as one argument (a member of the message's "args" object), as
// the JSON reader meets them: such an object keeps a repeated key as an entry of its own, while
// every other object, the message and "args" included, keeps the last of repeated keys.
class ArgumentEntries {
public:
    std::map<std::string, std::vector<std::pair<std::string, Json>>> of_final_args;
    // The deepest nesting met in the text, repeated keys that do not count included.
    std::size_t deepest = 0;

    bool on_event(Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        switch (event) {
            case E::object_start:
            case E::array_start: {
                Kind kind = Kind::Other;
                if (event == E::object_start) {
                    if (stack_.empty()) kind = Kind::Message;
                    else if (stack_.back().kind == Kind::Message && stack_.back().key == "args") kind = Kind::Args;
                    else if (stack_.back().kind == Kind::Args) kind = Kind::Argument;
                }
                if (kind == Kind::Args) current_.clear();
                stack_.push_back({kind, {}, {}});
                deepest = std::max(deepest, stack_.size());
                break;
            }
            case E::key: stack_.back().key = parsed.get<std::string>(); break;
            case E::value: member(parsed); break;
            case E::object_end:
            case E::array_end: {
                Frame done = std::move(stack_.back());
                stack_.pop_back();
                if (done.kind == Kind::Argument) current_[stack_.back().key] = std::move(done.entries);
                if (done.kind == Kind::Args) of_final_args = current_;
                member(parsed);
                break;
            }
        }
        return true;
    }

private:
    enum class Kind { Message, Args, Argument, Other };
    struct Frame {
        Kind kind;
        std::string key;  // the member being read
        std::vector<std::pair<std::string, Json>> entries;
    };
    void member(const Json& value) {
        if (!stack_.empty() && stack_.back().kind == Kind::Argument)
            stack_.back().entries.emplace_back(stack_.back().key, value);
    }

    std::vector<Frame> stack_;
    std::map<std::string, std::vector<std::pair<std::string, Json>>> current_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = moriv::shell::parse_ipc_message(text);

    // The model of a page call: a JSON object (lone surrogate escapes read as U+FFFD, nested at
    // most 256 deep) with a string "cmd"; "bytes" (when present) an array of integers 0..255,
    // else "args" (when present), else an empty object.
    std::string mended = with_lone_surrogates_replaced(text);
    ArgumentEntries entries;
    Json j = Json::parse(
        mended.begin(), mended.end(),
        [&entries](int, Json::parse_event_t event, Json& parsed) { return entries.on_event(event, parsed); }, false);
    bool well_formed = j.is_object() && j.contains("cmd") && j["cmd"].is_string() && entries.deepest <= 256;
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
        if (want.is_object())
            for (auto& [name, value] : want.items())
                if (value.is_object()) {
                    Json kept = Json::object();
                    for (auto& [k, v] : entries.of_final_args[name])
                        kept.get_ref<Json::object_t&>().Container::emplace_back(k, v);
                    value = std::move(kept);
                }
        if (!args || *args != want) fail("the arguments changed", j.dump());
    }
    for (const std::string* s : {&m.cmd, &m.key})
        if (!moriv::fuzz::valid_utf8(*s)) fail("a parsed text is not UTF-8", *s);

    if (auto answer = moriv::fuzz::check_call(m.cmd, m.payload)) moriv::fuzz::check_reply_serialises(*answer);
    return 0;
}
