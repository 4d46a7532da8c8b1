// The mismatch texts of the argument decoder on arbitrary values: JSON documents (every nested
// value is checked), or, for bytes that are not JSON, a value built from the raw bytes, so that
// doubles like -0.0, NaN and infinities and strings that are not UTF-8 are covered too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "lib/decode.hpp"
#include "subject.hpp"

using moriv::Json;
using moriv::fuzz::fail;

namespace {

// Reader-style float text: plain digits with a decimal point, never an exponent.
// MORIV_FUZZ_STRICT_FLOATS=0 turns the check off.
bool strict_floats() {
    // The static is initialised on the first call, so the environment is read once per process and
    // later changes to the variable have no effect.
    static const bool on = [] {
        const char* v = std::getenv("MORIV_FUZZ_STRICT_FLOATS");
        return !(v && std::string_view(v) == "0");
    }();
    return on;
}

std::string_view between(const std::string& text, std::string_view prefix, std::string_view suffix) {
    // The size test keeps the two frame parts from sharing a character: the nine characters of
    // "integer `" both start with that prefix and end with the suffix "`", yet the frame needs
    // ten. Without the test the length computed below would wrap around.
    if (!text.starts_with(prefix) || !text.ends_with(suffix) || text.size() < prefix.size() + suffix.size())
        fail("a description without its frame", text);
    // The result points into `text`, so the caller has to keep that string alive while it uses the
    // view.
    return std::string_view(text).substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

bool all_digits(std::string_view s, bool may_be_negative) {
    if (may_be_negative && s.starts_with('-')) s.remove_prefix(1);
    // A lone "0" passes while "007" does not, so each number has one accepted spelling.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    // The leading byte carries the top bits and each following byte six more. U+20AC takes the
    // third branch: 0x20ac >> 12 is 2, giving e2, then 82 and ac.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// Reverses the debug quoting of a string description.
std::string unquote(std::string_view body, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The cast to unsigned makes bytes from 0x80 up compare as large values. As a signed char
        // they would be negative and be taken for control characters.
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c < 0x20 || c == 0x7f) fail("a control character left unescaped", text);
        if (c == '"') fail("a quote left unescaped", text);
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        // Steps onto the character after the backslash. A body that ends in a lone backslash has
        // nothing left to read there.
        if (++i >= body.size()) fail("a dangling escape", text);
        switch (body[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case 'u': {
                auto close = body.find('}', i);
                if (i + 1 >= body.size() || body[i + 1] != '{' || close == std::string_view::npos)
                    fail("a malformed unicode escape", text);
                std::string hex(body.substr(i + 2, close - i - 2));
                char* end = nullptr;
                unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
                if (hex.empty() || *end || cp > 0x10ffff) fail("an unexpected unicode escape", text);
                append_utf8(out, static_cast<std::uint32_t>(cp));
                // Leaves `i` on the closing brace; the loop's own increment then moves past it.
                i = close;
                break;
            }
            default: fail("an unknown escape", text);
        }
    }
    return out;
}

void check_float_text(double d, std::string_view t, const std::string& text) {
    if (t.empty()) fail("an empty float text", text);
    // NaN compares unequal even to itself, so the read-back test below could not hold for it. For
    // NaN and the infinities only a non-empty text is required.
    if (!std::isfinite(d)) return;
    std::string s(t);
    char* end = nullptr;
    double back = std::strtod(s.c_str(), &end);
    // The sign is compared apart from the value because -0.0 == 0.0 is true, so a lost minus sign
    // would otherwise go unnoticed.
    if (*end || back != d || std::signbit(back) != std::signbit(d))
        fail("a float text that reads back differently", text);
    // Holds even when the strict check is off: 3.0 has to read "3.0", not "3", which would look
    // like an integer. From 1e16 up this rule no longer applies.
    if (d == std::floor(d) && std::fabs(d) < 1e16 && !s.ends_with(".0")) fail("a whole float without \".0\"", text);
    if (!strict_floats()) return;
    if (s.find('.') == std::string::npos) fail("a float text without a decimal point", text);
    if (s.find_first_of("eE") != std::string::npos) fail("a float text in exponent form", text);
}

// Works out from the stored number alone whether T can hold it, then requires decode to agree: the
// same value back when it fits, the exact mismatch text when it does not. Floats, booleans and
// null leave `in_range` false and so must be refused.
template <class T>
void check_integer_decode(const Json& v) {
    auto got = moriv::decode<T>(v);
    const char* name = moriv::integer_name<T>();
    bool in_range = false;
    std::string shown;
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // int64 maximum would be misread in the second branch.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        in_range = u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        shown = std::to_string(u);
        if (in_range && got && static_cast<std::uint64_t>(*got) != u) fail("an integer changed in decoding", shown);
    } else if (v.is_number_integer()) {
        auto s = v.get<std::int64_t>();
        // A signed value that is not negative is compared as unsigned, so the uint64 maximum stays
        // usable as a bound. A negative one needs a signed T: -1 is refused for u8, and -129 for
        // i8, whose minimum is -128.
        in_range = s >= 0 ? static_cast<std::uint64_t>(s) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                          : std::is_signed_v<T> && s >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
        shown = std::to_string(s);
        if (in_range && got && static_cast<std::int64_t>(*got) != s) fail("an integer changed in decoding", shown);
    }
    if (got.has_value() != in_range) fail("an integer decoded against its range", v.dump());
    if (got) return;
    // An integer that is out of range is an invalid value, while anything else is an invalid type.
    // So 300 for u8 names the integer, and 1.5 is reported by its kind.
    std::string want =
        v.is_number_integer() ? moriv::invalid_value("integer `" + shown + "`", name) : moriv::invalid_type(v, name);
    if (got.error() != want) fail("an integer mismatch text", got.error() + " / " + want);
}

void check_value(const Json& v, bool utf8_input) {
    const std::string d = moriv::describe_unexpected(v);
    for (std::string_view expected : {"a string", "u16", "struct NewSession", ""}) {
        std::string want = "invalid type: " + d + ", expected " + std::string(expected);
        if (moriv::invalid_type(v, expected) != want) fail("invalid_type does not frame the description", want);
    }
    switch (v.type()) {
        case Json::value_t::null:
            if (d != "null") fail("null described wrongly", d);
            break;
        case Json::value_t::boolean:
            if (d != (v.get<bool>() ? "boolean `true`" : "boolean `false`")) fail("a boolean described wrongly", d);
            break;
        case Json::value_t::number_unsigned: {
            auto t = between(d, "integer `", "`");
            // The digit test comes first because strtoull alone would also take leading spaces, a
            // sign or trailing text.
            if (!all_digits(t, false) || std::strtoull(std::string(t).c_str(), nullptr, 10) != v.get<std::uint64_t>())
                fail("an unsigned integer described wrongly", d);
            break;
        }
        case Json::value_t::number_integer: {
            auto t = between(d, "integer `", "`");
            if (!all_digits(t, true) || std::strtoll(std::string(t).c_str(), nullptr, 10) != v.get<std::int64_t>())
                fail("an integer described wrongly", d);
            break;
        }
        case Json::value_t::number_float:
            check_float_text(v.get<double>(), between(d, "floating point `", "`"), d);
            break;
        case Json::value_t::string: {
            // Up to 200 characters are quoted; a longer text is cut at a character and followed by an ellipsis.
            const auto& s = v.get_ref<const std::string&>();
            std::size_t chars = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and
            // are skipped.
            for (unsigned char c : s) chars += (c & 0xc0) != 0x80;
            if (chars <= 200) {
                if (unquote(between(d, "string \"", "\""), d) != s)
                    fail("a string description that reads back differently", d);
                break;
            }
            std::string shown = unquote(between(d, "string \"", "\"\u2026"), d);
            std::size_t shown_chars = 0;
            for (unsigned char c : shown) shown_chars += (c & 0xc0) != 0x80;
            // `s` has more than 200 characters here, so once `shown` is a prefix of exactly 200
            // the index shown.size() lies inside `s`. The byte there must start a new character,
            // or the cut fell within one.
            if (!s.starts_with(shown) || shown_chars != 200 ||
                (static_cast<unsigned char>(s[shown.size()]) & 0xc0) == 0x80)
                fail("a long string not cut after its first 200 characters", d);
            break;
        }
        case Json::value_t::array:
            if (d != "sequence") fail("an array described wrongly", d);
            break;
        case Json::value_t::object:
            if (d != "map") fail("an object described wrongly", d);
            break;
        default: break;
    }
    // The strict dump throws on a string that is not UTF-8, so it shows whether the text can
    // travel in a reply. Input that is itself not UTF-8 is exempt.
    if (utf8_input) {
        if (!moriv::fuzz::valid_utf8(d)) fail("a description of UTF-8 input is not UTF-8", d);
        try {
            (void)Json(moriv::invalid_type(v, "a string")).dump();
        } catch (const std::exception& e) {
            fail("a mismatch text cannot be sent", e.what());
        }
    }
    if (v.is_number() || v.is_boolean() || v.is_null()) {
        check_integer_decode<std::uint8_t>(v);
        check_integer_decode<std::uint16_t>(v);
        check_integer_decode<std::uint32_t>(v);
        check_integer_decode<std::uint64_t>(v);
        check_integer_decode<std::int8_t>(v);
        check_integer_decode<std::int16_t>(v);
        check_integer_decode<std::int32_t>(v);
        check_integer_decode<std::int64_t>(v);
        auto f = moriv::decode<double>(v);
        // Both float types take integers as well as floats, so 7 must decode, while true and null
        // must not.
        if (f.has_value() != v.is_number()) fail("f64 decoding accepts the wrong values", d);
        auto g = moriv::decode<float>(v);
        if (g.has_value() != v.is_number()) fail("f32 decoding accepts the wrong values", d);
    }
}

Json from_raw(std::string_view raw) {
    // The first byte picks the kind by its remainder: 5 % 4 is 1, a signed integer. Empty input
    // counts as kind 0 and yields the double 0.0.
    unsigned char kind = raw.empty() ? 0 : static_cast<unsigned char>(raw[0]) % 4;
    std::string_view rest = raw.empty() ? raw : raw.substr(1);
    // Starts at zero so that fewer than eight remaining bytes still give a defined value.
    std::uint64_t bits = 0;
    std::memcpy(&bits, rest.data(), std::min(rest.size(), sizeof bits));
    switch (kind) {
        case 0: {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 1: return static_cast<std::int64_t>(bits);
        case 2: return bits;
        default: return std::string(rest);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // The last argument turns exceptions off, so bytes that are not JSON come back as a discarded
    // value.
    Json doc = Json::parse(in.begin(), in.end(), nullptr, false);
    if (doc.is_discarded()) {
        Json v = from_raw(in);
        // Only a string can carry bytes that are not UTF-8 into the description; the other raw
        // kinds are numbers.
        check_value(v, v.is_string() ? moriv::fuzz::valid_utf8(v.get_ref<const std::string&>()) : true);
        return 0;
    }
    // Every nested value, iteratively and bounded, so deep documents cannot exhaust the stack here.
    std::vector<const Json*> todo{&doc};
    for (std::size_t seen = 0; !todo.empty() && seen < 4096; ++seen) {
        const Json* v = todo.back();
        todo.pop_back();
        check_value(*v, true);
        if (v->is_structured())
            for (const auto& child : *v) todo.push_back(&child);
    }
    return 0;
}
