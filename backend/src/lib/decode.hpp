#pragma once
// Decoding of command arguments from JSON into typed values, with the JSON reader's own wording:
// "invalid type: {}, expected {}", "invalid value: {}, expected {}", "missing field `{}`".
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/json.hpp"

namespace moriv {

using DecodeResult = std::expected<void, std::string>;

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(const std::string& s);

// How a JSON value is named in a mismatch: `string "x"`, "integer `5`", "null", "map", ...
// A string is quoted up to kQuotedChars characters, then an ellipsis after the quotes: `string "abc"…`.
inline constexpr std::size_t kQuotedChars = 200;
std::string describe_unexpected(const Json& v);
std::string invalid_type(const Json& v, std::string_view expected);
std::string invalid_value(std::string_view what, std::string_view expected);

// Specialise Decode<T> for records: static std::expected<T, std::string> from(const Json&).
template <class T, class = void>
struct Decode;

template <class T>
std::expected<T, std::string> decode(const Json& v) {
    return Decode<T>::from(v);
}

template <>
struct Decode<std::string> {
    static std::expected<std::string, std::string> from(const Json& v) {
        if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
        return v.get<std::string>();
    }
};

template <>
struct Decode<bool> {
    static std::expected<bool, std::string> from(const Json& v) {
        if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
        return v.get<bool>();
    }
};

template <>
struct Decode<double> {
    static std::expected<double, std::string> from(const Json& v) {
        if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
        return v.get<double>();
    }
};

template <>
struct Decode<float> {
    static std::expected<float, std::string> from(const Json& v) {
        if (!v.is_number()) return std::unexpected(invalid_type(v, "f32"));
        return static_cast<float>(v.get<double>());
    }
};

template <class T>
constexpr const char* integer_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

template <class T>
struct Decode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::expected<T, std::string> from(const Json& v) {
        constexpr const char* name = integer_name<T>();
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return std::unexpected(invalid_value("integer `" + std::to_string(u) + "`", name));
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            auto s = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (s < 0) return std::unexpected(invalid_value("integer `" + std::to_string(s) + "`", name));
                if (static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return std::unexpected(invalid_value("integer `" + std::to_string(s) + "`", name));
            } else {
                if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return std::unexpected(invalid_value("integer `" + std::to_string(s) + "`", name));
            }
            return static_cast<T>(s);
        }
        return std::unexpected(invalid_type(v, name));
    }
};

template <class T>
struct Decode<std::optional<T>> {
    static std::expected<std::optional<T>, std::string> from(const Json& v) {
        if (v.is_null()) return std::optional<T>{};
        auto inner = Decode<T>::from(v);
        if (!inner) return std::unexpected(inner.error());
        return std::optional<T>(std::move(*inner));
    }
};

template <class T>
struct Decode<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> from(const Json& v) {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto d = Decode<T>::from(item);
            if (!d) return std::unexpected(d.error());
            out.push_back(std::move(*d));
        }
        return out;
    }
};

template <class T>
struct Decode<std::map<std::string, T>> {
    static std::expected<std::map<std::string, T>, std::string> from(const Json& v) {
        if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
        std::map<std::string, T> out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto d = Decode<T>::from(it.value());
            if (!d) return std::unexpected(d.error());
            out.insert_or_assign(it.key(), std::move(*d));
        }
        return out;
    }
};

// The value with a key given twice at its top level (as an argument's object may hold it) kept
// once: where it came first, with the value it was given last, as the JSON reader does.
Json last_of_repeated_keys(const Json& v);

template <>
struct Decode<Json> {
    static std::expected<Json, std::string> from(const Json& v) { return last_of_repeated_keys(v); }
};

// Reads a record (a JSON object with declared fields). Fields are read in the order the object
// holds them, as a streaming JSON reader would; then absent required fields are reported in
// declaration order. Unknown keys are ignored; an optional field may be absent or null; a field
// given twice is refused with "duplicate field `{}`". A positional reader also takes a JSON array
// of every field in declaration order (optional ones included, null allowed).
//
//   RecordReader r(v, "NewSession");
//   r.field("id", out.id).field("cwd", out.cwd /* std::optional<std::string> */);
//   if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
class RecordReader {
public:
    RecordReader(const Json& v, std::string_view record_name, bool positional = false)
        : v_(v), name_(record_name), positional_(positional) {}

    template <class T>
    RecordReader& field(std::string_view key, T& out) {
        constexpr bool optional = is_optional<T>::value;
        fields_.push_back({std::string(key), !optional, [&out](const Json& j) -> DecodeResult {
                               auto d = Decode<T>::from(j);
                               if (!d) return std::unexpected(d.error());
                               out = std::move(*d);
                               return {};
                           }});
        return *this;
    }

    DecodeResult finish();

private:
    DecodeResult finish_positional();

    template <class T>
    struct is_optional : std::false_type {};
    template <class T>
    struct is_optional<std::optional<T>> : std::true_type {};

    struct Spec {
        std::string key;
        bool required;
        std::function<DecodeResult(const Json&)> read;
    };
    const Json& v_;
    std::string name_;
    bool positional_;
    std::vector<Spec> fields_;
};

}  // namespace moriv
