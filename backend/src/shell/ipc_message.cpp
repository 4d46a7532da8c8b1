#include "shell/ipc_message.hpp"

#include <vector>

namespace moriv::shell {

namespace {
// Values nested deeper than this are refused before parsing: copying or printing them would
// recurse that deep.
constexpr int kMaxDepth = 256;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a \uXXXX escape starting at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        int d = hex_digit(text[k]);
        if (d < 0) return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

bool is_high(int unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low(int unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

struct Scan {
    bool too_deep = false;
    std::vector<std::size_t> lone_surrogates;  // where each such \uXXXX escape starts
};

// One pass over the text: the nesting depth outside strings, and the escapes of UTF-16
// surrogates without their other half inside them.
Scan scan(std::string_view text) {
    Scan out;
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '"') {
                in_string = false;
            } else if (c == '\\') {
                int unit = escaped_unit(text, i);
                if (unit < 0) {
                    ++i;  // a short escape; a malformed one is the parser's to refuse
                } else if (is_high(unit) && is_low(escaped_unit(text, i + 6))) {
                    i += 11;
                } else {
                    if (is_high(unit) || is_low(unit)) out.lone_surrogates.push_back(i);
                    i += 5;
                }
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                out.too_deep = true;
                return out;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return out;
}
}  // namespace

std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text) {
    Scan s = scan(text);
    if (s.too_deep) return std::unexpected(std::string("malformed IPC message"));
    // The page's JSON.stringify writes a lone surrogate (editor text can hold one) as a bare
    // escape, which is no Unicode text; it is read as U+FFFD, an escape of the same length.
    std::string mended;
    if (!s.lone_surrogates.empty()) {
        mended.assign(text);
        for (std::size_t at : s.lone_surrogates) mended.replace(at, 6, "\\ufffd");
        text = mended;
    }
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
