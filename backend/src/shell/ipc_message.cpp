#include "shell/ipc_message.hpp"

#include <vector>

#include "platform/number_text.hpp"

namespace moriv::shell {

namespace {
// Values nested deeper than this are refused before parsing: copying or printing them would
// recurse that deep.
constexpr int kMaxDepth = 256;

// The code unit of a \uXXXX escape starting at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    auto unit = platform::parse_hex<std::uint16_t>(text.substr(at + 2, 4));
    return unit ? *unit : -1;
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

// Builds the message as the JSON reader would, except that an object given as one argument keeps
// a repeated key as an entry of its own: the reader would keep only the last one, and a record
// argument must refuse a field given twice (its decoder sees both entries, in order).
class MessageBuilder {
public:
    Json root;

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(Json::number_integer_t v) { return add(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return add(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return add(v); }
    bool string(std::string& v) { return add(std::move(v)); }
    bool binary(Json::binary_t& v) { return add(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& k) {
        Frame& f = frames_.back();
        auto& members = f.value->get_ref<Json::object_t&>();
        f.key_is_args = f.role == Role::Message && k == "args";
        if (f.role == Role::Argument) {
            members.Container::emplace_back(std::move(k), nullptr);
            slot_ = &members.back().second;
        } else {
            slot_ = &members[std::move(k)];
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Role { Message, Args, Argument, Other };
    struct Frame {
        Json* value;
        Role role;
        bool key_is_args = false;
    };

    // Where the next value goes: the root, the end of the open array, or the member just named.
    Json* place(Json&& v) {
        if (frames_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& top = *frames_.back().value;
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool add(Json v) {
        place(std::move(v));
        return true;
    }
    bool open(Json v) {
        Role role = Role::Other;
        bool object = v.is_object();
        if (frames_.empty()) {
            role = Role::Message;
        } else if (const Frame& parent = frames_.back(); object && !parent.value->is_array()) {
            if (parent.role == Role::Message && parent.key_is_args) role = Role::Args;
            else if (parent.role == Role::Args) role = Role::Argument;
        }
        frames_.push_back({place(std::move(v)), object ? role : Role::Other});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
    Json* slot_ = nullptr;
};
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
    MessageBuilder built;
    if (!Json::sax_parse(text.begin(), text.end(), &built))
        return std::unexpected(std::string("malformed IPC message"));
    Json& message = built.root;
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
