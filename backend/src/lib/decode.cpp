/*
 * Words the errors for JSON values that do not fit and matches a record's declared fields against
 * an object or array. RecordReader::field only stores a reader per field; finish runs them, and
 * each writes straight into the caller's variable. The first failure ends the run and comes back
 * as text, so after an error some outputs may already be filled.
 */
#include "lib/decode.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace moriv {

std::string debug_quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

namespace {

// The bytes of the first `n` characters of a UTF-8 text (a byte that does not continue a
// character starts one, so invalid input is cut at a byte boundary all the same).
std::size_t prefix_bytes(const std::string& s, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) continue;
        // Stops at the start of the character after the first n: for "aéb" and n = 2 that is byte
        // 3, as é takes bytes 1 and 2.
        if (chars++ == n) return i;
    }
    return s.size();
}

// Plain digits with a decimal point, never an exponent: the shortest text that reads back the same.
std::string float_text(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Large enough for every double in fixed form: the largest has 309 digits, and the smallest,
    // 5e-324, has 324 decimals. Hence the result's error code is not looked at.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string out(buf, r.ptr);
    // A whole number such as 3 comes out as "3"; the suffix makes it "3.0", distinct from an
    // integer in the message.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}
}  // namespace

std::string describe_unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string: {
            // A huge wrong value would make a huge error text, which also reaches the logs.
            const auto& text = v.get_ref<const std::string&>();
            // The cut is made before escaping, so the limit counts characters of the text itself
            // and no escape sequence is split.
            std::size_t keep = prefix_bytes(text, kQuotedChars);
            if (keep == text.size()) return "string " + debug_quoted(text);
            return "string " + debug_quoted(text.substr(0, keep)) + "\u2026";
        }
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "bytes";
    }
}

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + describe_unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view what, std::string_view expected) {
    return "invalid value: " + std::string(what) + ", expected " + std::string(expected);
}

// Looks for a repeat first and rebuilds the object only if there is one. Nested objects are left
// as they are.
Json last_of_repeated_keys(const Json& v) {
    if (!v.is_object()) return v;
    std::set<std::string_view> keys;
    bool repeated = false;
    for (auto it = v.begin(); it != v.end() && !repeated; ++it) repeated = !keys.insert(it.key()).second;
    if (!repeated) return v;
    Json out = Json::object();
    // Assigning to a key already present replaces its value in place: a:1, b:2, a:3 becomes a:3,
    // b:2.
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = it.value();
    return out;
}

DecodeResult RecordReader::finish_positional() {
    const std::size_t n = fields_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Checked per element, so a bad value ahead of the gap is reported first. With three
        // fields and two good elements the error says "invalid length 2", and a missing optional
        // element counts as a gap too.
        if (i >= v_.size())
            return std::unexpected("invalid length " + std::to_string(i) + ", expected struct " + name_ + " with " +
                                   std::to_string(n) + (n == 1 ? " element" : " elements"));
        if (auto r = fields_[i].read(v_[i]); !r) return r;
    }
    if (v_.size() > n)
        return std::unexpected("invalid length " + std::to_string(v_.size()) + ", expected fewer elements in array");
    return {};
}

DecodeResult RecordReader::finish() {
    // Without the positional flag an array falls through to the next check and is refused as
    // "sequence".
    if (positional_ && v_.is_array()) return finish_positional();
    if (!v_.is_object()) return std::unexpected(invalid_type(v_, "struct " + name_));
    std::vector<bool> seen(fields_.size(), false);
    for (auto it = v_.begin(); it != v_.end(); ++it) {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key != it.key()) continue;
            // Only declared fields are tracked, so an unknown key may repeat. A repeat is refused
            // before its value is read.
            if (seen[i]) return std::unexpected("duplicate field `" + fields_[i].key + "`");
            seen[i] = true;
            if (auto r = fields_[i].read(it.value()); !r) return r;
            break;
        }
    }
    // A null still counts as seen; whether it is accepted is up to the field's decoder. An absent
    // optional field leaves the caller's variable as it was.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (!seen[i] && fields_[i].required) return std::unexpected("missing field `" + fields_[i].key + "`");
    return {};
}

}  // namespace moriv
