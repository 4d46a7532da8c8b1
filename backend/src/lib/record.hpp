#pragma once
// A record that crosses the command protocol, described once. The description gives its JSON
// writing (`to_json`), its decoding (`Decode<T>`, by field name, or also as an array of every
// field in declaration order), its type in the command list (from which the page's types are
// generated), and for database rows the column read (db/record.hpp).
//
//   struct NewPortForward {
//       std::string connection_id;
//       std::optional<bool> auto_start;
//   };
//   MORIV_RECORD(NewPortForward, (connection_id, auto_start), .keys = Keys::Camel, .positional = true)
//
// Put the macro after the struct, in the struct's namespace. Options, in this order, all may be
// left out:
//   keys        Keys::AsDeclared (the member's name) or Keys::Camel (`auto_start` -> `autoStart`)
//   renames     keys the rule does not give, from a constexpr array declared before the macro:
//               inline constexpr KeyRename kOptionKeys[] = {{"default_path", "path"}};
//   absent      how an empty optional is written: Absent::Null (`"k": null`) or Absent::Omit (no key)
//   positional  whether a JSON array of all fields in declaration order is accepted too
//
// Decoding reads the object's fields in the order it holds them, then reports the first absent
// required field in declaration order; unknown keys are ignored; an optional may be absent or
// null; a field given twice is refused ("duplicate field `k`"). The record's name in errors
// ("expected struct NewPortForward") and in the command list is the struct's name.
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/decode.hpp"
#include "lib/json.hpp"

namespace moriv {

enum class Keys { AsDeclared, Camel };
enum class Absent { Null, Omit };

struct KeyRename {
    std::string_view member;
    std::string_view key;
};

struct RecordOptions {
    Keys keys = Keys::AsDeclared;
    std::span<const KeyRename> renames = {};
    Absent absent = Absent::Null;
    bool positional = false;
};

// `auto_start` -> `autoStart`.
std::string camel_case(std::string_view name);

template <class T>
concept Record = requires { moriv_record_options(static_cast<T*>(nullptr)); };

template <Record T>
std::string record_name() {
    return std::string(moriv_record_name(static_cast<T*>(nullptr)));
}

namespace record_detail {

template <class T>
struct optional_of {
    static constexpr bool value = false;
};
template <class T>
struct optional_of<std::optional<T>> {
    static constexpr bool value = true;
    using type = T;
};

template <class T>
using members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr RecordOptions options() {
    return moriv_record_options(static_cast<T*>(nullptr));
}

// The JSON key of each member, in declaration order.
template <class T>
const std::vector<std::string>& keys() {
    static const std::vector<std::string> out = [] {
        constexpr RecordOptions o = options<T>();
        std::vector<std::string> k;
        boost::mp11::mp_for_each<members<T>>([&](auto d) {
            std::string_view name = d.name;
            std::string key = o.keys == Keys::Camel ? camel_case(name) : std::string(name);
            for (const auto& r : o.renames)
                if (r.member == name) key = r.key;
            k.push_back(std::move(key));
        });
        return k;
    }();
    return out;
}

template <class V>
Json value_json(const V& v) {
    if constexpr (optional_of<V>::value) return v ? value_json(*v) : Json(nullptr);
    else return Json(v);
}

}  // namespace record_detail

template <Record T>
void write_record(Json& j, const T& value) {
    constexpr RecordOptions o = record_detail::options<T>();
    const auto& keys = record_detail::keys<T>();
    j = Json::object();
    std::size_t i = 0;
    boost::mp11::mp_for_each<record_detail::members<T>>([&](auto d) {
        const auto& field = value.*d.pointer;
        const std::string& key = keys[i++];
        if constexpr (record_detail::optional_of<std::decay_t<decltype(field)>>::value) {
            if (!field && o.absent == Absent::Omit) return;
        }
        j[key] = record_detail::value_json(field);
    });
}

template <Record T>
struct Decode<T> {
    static std::expected<T, std::string> from(const Json& v) {
        T out{};
        const auto& keys = record_detail::keys<T>();
        RecordReader r(v, record_name<T>(), record_detail::options<T>().positional);
        std::size_t i = 0;
        boost::mp11::mp_for_each<record_detail::members<T>>([&](auto d) { r.field(keys[i++], out.*d.pointer); });
        if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
        return out;
    }
};

// ---- types, for the command list ----

// The described records met while naming types, by name: {"name", "absent", "fields": [{"key",
// "type", "optional"}]}.
class TypeCatalog {
public:
    void add(const std::string& name, Json description);
    const std::map<std::string, Json>& records() const { return records_; }

private:
    std::map<std::string, Json> records_;
};

// A type as the command list names it: "string", "bool", "u8" … "i64", "f32", "f64", "null",
// "json" (any JSON), {"optional": t}, {"array": t}, {"map": t} (string keys), {"record": "Name"}.
// Specialise TypeName<T> for a type with its own Decode/to_json; unknown types are "json".
template <class T, class = void>
struct TypeName {
    static Json of(TypeCatalog&) { return "json"; }
};

template <class T>
Json type_name(TypeCatalog& c) {
    return TypeName<std::remove_cvref_t<T>>::of(c);
}

template <>
struct TypeName<std::string> {
    static Json of(TypeCatalog&) { return "string"; }
};
template <>
struct TypeName<bool> {
    static Json of(TypeCatalog&) { return "bool"; }
};
template <>
struct TypeName<double> {
    static Json of(TypeCatalog&) { return "f64"; }
};
template <>
struct TypeName<float> {
    static Json of(TypeCatalog&) { return "f32"; }
};
template <>
struct TypeName<void> {
    static Json of(TypeCatalog&) { return "null"; }
};
template <class T>
struct TypeName<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Json of(TypeCatalog&) { return integer_name<T>(); }
};
template <class T>
struct TypeName<std::optional<T>> {
    static Json of(TypeCatalog& c) { return Json{{"optional", type_name<T>(c)}}; }
};
template <class T>
struct TypeName<std::vector<T>> {
    static Json of(TypeCatalog& c) { return Json{{"array", type_name<T>(c)}}; }
};
template <class T>
struct TypeName<std::map<std::string, T>> {
    static Json of(TypeCatalog& c) { return Json{{"map", type_name<T>(c)}}; }
};
template <Record T>
struct TypeName<T> {
    static Json of(TypeCatalog& c) {
        constexpr RecordOptions o = record_detail::options<T>();
        const auto& keys = record_detail::keys<T>();
        Json fields = Json::array();
        std::size_t i = 0;
        boost::mp11::mp_for_each<record_detail::members<T>>([&](auto d) {
            using F = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
            using O = record_detail::optional_of<F>;
            Json type;
            if constexpr (O::value) type = type_name<typename O::type>(c);
            else type = type_name<F>(c);
            fields.push_back(Json{{"key", keys[i++]}, {"type", type}, {"optional", O::value}});
        });
        c.add(record_name<T>(), Json{{"name", record_name<T>()},
                                     {"absent", o.absent == Absent::Omit ? "omit" : "null"},
                                     {"fields", fields}});
        return Json{{"record", record_name<T>()}};
    }
};

}  // namespace moriv

// MORIV_RECORD(Type, (member, ...), options...)
#define MORIV_RECORD(T, MEMBERS, ...)                                                                         \
    BOOST_DESCRIBE_STRUCT(T, (), MEMBERS)                                                                     \
    constexpr ::moriv::RecordOptions moriv_record_options(T*) { return ::moriv::RecordOptions{__VA_ARGS__}; } \
    constexpr std::string_view moriv_record_name(T*) { return #T; }                                           \
    inline void to_json(::moriv::Json& j, const T& v) { ::moriv::write_record(j, v); }
