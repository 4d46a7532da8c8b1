/*
 * Runs a fixed set of commands through the real dispatcher and compares each outcome with a
 * separately written model. A call enters through check_call, which dispatches it, asks `expect`
 * for the model's answer and then compares the answer, the number of handler runs and the emitted
 * events. Handlers return their arguments in an echo form, so a value altered on the way in shows
 * up in the answer. The model walks `Type` descriptions instead of the C++ argument types, so the
 * command table and the registered handlers must be changed together. One subject serves the whole
 * process, and its run counter and event list are cleared before each dispatch.
 */
#include "subject.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <spdlog/spdlog.h>

#include "db/record.hpp"
#include "lib/app_handle.hpp"
#include "lib/decode.hpp"

namespace moriv::fuzz {

// Never returns, and callers rely on that: they go on to use values, such as the answer in
// check_call, that exist only if the check held. The precision arguments are needed because a
// string_view need not end in a NUL.
void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "fuzz invariant violated: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Bytes c0 and c1 could only begin an overlong two-byte form, so the range starts at c2
        // and the check after the loop needs no case for n == 1.
        if (c >= 0xc2 && c <= 0xdf) {
            n = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            n = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            n = 3;
            cp = c & 0x07;
        } else return false;
        // i + n is the index of the sequence's last byte. For the two bytes e2 82, n is 2 and 0 +
        // 2 >= 2, so the cut-off sequence is refused before anything past the end is read.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Refuses overlong forms, surrogates and values past the last code point: e0 80 80 decodes
        // to 0, ed a0 80 to 0xd800 and f4 90 80 80 to 0x110000.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n + 1;
    }
    return true;
}

namespace {

// The replace handler keeps dump from throwing on strings that are not UTF-8, so a failing input
// can still be printed. check_call also compares values by this text.
std::string show(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string show(const Payload& p) {
    if (const Json* j = std::get_if<Json>(&p)) return "payload " + show(*j);
    return "bytes payload of " + std::to_string(std::get<Bytes>(p).size()) + " bytes";
}

// ---- Argument types, as the model sees them ---------------------------------------------------

struct Field;

// Which members matter depends on the tag: `inner` for the wrappers, the last three for Record.
// `Field` is only declared at this point, so it has to be completed before a Type is built.
struct Type {
    enum class Tag { String, Bool, F64, U16, U32, U64, I32, I64, Optional, Vector, Map, Raw, Record } tag;
    std::vector<Type> inner;   // the element of Optional, Vector and Map
    std::string record;        // the record's name in mismatch texts
    bool by_position = false;  // the record may also be an array of all its fields
    std::vector<Field> fields;
};

struct Field {
    std::string key;
    Type type;
};

// The braces fill Type by position, so a change to its member order has to be carried into each of
// these helpers.
Type scalar(Type::Tag t) { return Type{t, {}, {}, false, {}}; }
Type opt(Type t) { return Type{Type::Tag::Optional, {std::move(t)}, {}, false, {}}; }
Type vec(Type t) { return Type{Type::Tag::Vector, {std::move(t)}, {}, false, {}}; }
Type map(Type t) { return Type{Type::Tag::Map, {std::move(t)}, {}, false, {}}; }
Type record(std::string name, bool by_position, std::vector<Field> fields) {
    return Type{Type::Tag::Record, {}, std::move(name), by_position, std::move(fields)};
}

// These constants are initialised in the order they are written, and the field tables further down
// copy them. They must stay above those tables.
const Type kString = scalar(Type::Tag::String);
const Type kBool = scalar(Type::Tag::Bool);
const Type kF64 = scalar(Type::Tag::F64);
const Type kU16 = scalar(Type::Tag::U16);
const Type kU32 = scalar(Type::Tag::U32);
const Type kU64 = scalar(Type::Tag::U64);
const Type kI32 = scalar(Type::Tag::I32);
const Type kI64 = scalar(Type::Tag::I64);
const Type kRaw = scalar(Type::Tag::Raw);

// Decides whether an argument or field may be absent. Raw accepts null as a value but is not
// optional, so a missing `patch` is still an error.
bool is_optional(const Type& t) { return t.tag == Type::Tag::Optional; }

// long double spans both the i64 minimum and the u64 maximum, which no single 64-bit integer type
// does, so one comparison serves all the integer tags.
struct Range {
    const char* name;
    long double min;
    long double max;
};

std::optional<Range> integer_range(Type::Tag t) {
    switch (t) {
        case Type::Tag::U16: return Range{"u16", 0, 65535.0L};
        case Type::Tag::U32: return Range{"u32", 0, 4294967295.0L};
        case Type::Tag::U64: return Range{"u64", 0, 18446744073709551615.0L};
        case Type::Tag::I32: return Range{"i32", -2147483648.0L, 2147483647.0L};
        case Type::Tag::I64: return Range{"i64", -9223372036854775808.0L, 9223372036854775807.0L};
        default: return std::nullopt;
    }
}

// Only the frame is rebuilt here. The description of the value comes from the decoder library
// itself, so this model does not test that part on its own.
std::string mismatch(const Json& v, const std::string& expected) {
    return "invalid type: " + describe_unexpected(v) + ", expected " + expected;
}

// Expects an integer. The unsigned test matters for large values: 18446744073709551615 read as
// int64 would print as -1.
std::string integer_text(const Json& v) {
    return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>()) : std::to_string(v.get<std::int64_t>());
}

long double integer_value(const Json& v) {
    return v.is_number_unsigned() ? static_cast<long double>(v.get<std::uint64_t>())
                                  : static_cast<long double>(v.get<std::int64_t>());
}

// Declared ahead because records and their field types check each other recursively.
std::optional<std::string> expect_error(const Type& t, const Json& v);

// Returns the first error in the order the decoder is expected to meet it. That order is part of
// the contract, since check_call compares the full text.
std::optional<std::string> expect_record_error(const Type& t, const Json& v) {
    const std::size_t n = t.fields.size();
    if (t.by_position && v.is_array()) {
        for (std::size_t i = 0; i < n; ++i) {
            // In array form even optional fields need an element. With two strings for the
            // six-field NewSession, the first two fields fit and i = 2 gives "invalid length 2,
            // expected struct NewSession with 6 elements".
            if (i >= v.size())
                return "invalid length " + std::to_string(i) + ", expected struct " + t.record + " with " +
                       std::to_string(n) + (n == 1 ? " element" : " elements");
            if (auto e = expect_error(t.fields[i].type, v[i])) return e;
        }
        // Extra elements are reported only once all n fields have fitted, so a wrong type among
        // them takes precedence.
        if (v.size() > n) return "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
        return std::nullopt;
    }
    // An array for a record that is not by_position also ends up here and is reported as a
    // sequence.
    if (!v.is_object()) return mismatch(v, "struct " + t.record);
    // Fields in the order the object holds them (an argument's object may hold one twice, which
    // is refused where the second one comes); then absent required ones in declaration order.
    std::vector<std::string> seen;
    // Keys that match no field are passed over without an error.
    for (auto it = v.begin(); it != v.end(); ++it)
        for (const auto& f : t.fields)
            if (f.key == it.key()) {
                // Comes before the value check, so a repeated key is reported as a duplicate even
                // when its second value has the wrong type.
                if (std::find(seen.begin(), seen.end(), f.key) != seen.end()) return "duplicate field `" + f.key + "`";
                seen.push_back(f.key);
                if (auto e = expect_error(f.type, it.value())) return e;
                break;
            }
    // Runs only after the present fields have fitted. {"sort_order": "x"} therefore reports the
    // wrong type of that field, not the missing `id`.
    for (const auto& f : t.fields)
        if (!is_optional(f.type) && !v.contains(f.key)) return "missing field `" + f.key + "`";
    return std::nullopt;
}

// The decoder's text for a value that does not fit the type, or none.
std::optional<std::string> expect_error(const Type& t, const Json& v) {
    using Tag = Type::Tag;
    switch (t.tag) {
        case Tag::String: return v.is_string() ? std::nullopt : std::optional(mismatch(v, "a string"));
        case Tag::Bool: return v.is_boolean() ? std::nullopt : std::optional(mismatch(v, "a boolean"));
        // Integers are accepted here too, unlike the reverse: a float such as 1.0 does not fit an
        // integer type.
        case Tag::F64: return v.is_number() ? std::nullopt : std::optional(mismatch(v, "f64"));
        case Tag::U16:
        case Tag::U32:
        case Tag::U64:
        case Tag::I32:
        case Tag::I64: {
            // The dereference holds because the case labels above are exactly the tags for which
            // integer_range returns a value.
            Range r = *integer_range(t.tag);
            if (!v.is_number_integer()) return mismatch(v, r.name);  // floats included
            long double x = integer_value(v);
            // A number of the right kind but the wrong size has its own wording: 70000 for a u16
            // gives "invalid value: integer `70000`, expected u16".
            if (x < r.min || x > r.max) return "invalid value: integer `" + integer_text(v) + "`, expected " + r.name;
            return std::nullopt;
        }
        // Null fits by itself. Other values are judged by the inner type, so the error text names
        // that type and does not mention that null was allowed.
        case Tag::Optional: return v.is_null() ? std::nullopt : expect_error(t.inner[0], v);
        case Tag::Vector:
            if (!v.is_array()) return mismatch(v, "a sequence");
            // The first bad element decides, and its error is passed on unchanged, without its
            // index.
            for (const auto& item : v)
                if (auto e = expect_error(t.inner[0], item)) return e;
            return std::nullopt;
        case Tag::Map:
            if (!v.is_object()) return mismatch(v, "a map");
            // Iterating yields the values only. A repeated key is no error in a map, in contrast
            // to a record.
            for (const auto& item : v)
                if (auto e = expect_error(t.inner[0], item)) return e;
            return std::nullopt;
        case Tag::Raw: return std::nullopt;
        case Tag::Record: return expect_record_error(t, v);
    }
    return std::nullopt;
}

// What the handler must have received, in the handlers' echo form. `v` is null when absent.
Json expect_echo(const Type& t, const Json* v) {
    using Tag = Type::Tag;
    // Call this only after expect_error found nothing. The get calls then match the stored kinds,
    // and `v` can be null only for an Optional, the one case that tests it.
    switch (t.tag) {
        case Tag::String: return v->get<std::string>();
        case Tag::Bool: return v->get<bool>();
        case Tag::F64: return v->get<double>();
        case Tag::U16:
        case Tag::U32:
        case Tag::U64:
        case Tag::I32:
        case Tag::I64:
            // Keeps values above the int64 maximum intact, which a u64 argument may hold.
            if (v->is_number_unsigned()) return v->get<std::uint64_t>();
            return v->get<std::int64_t>();
        case Tag::Optional:
            if (!v || v->is_null()) return nullptr;
            return expect_echo(t.inner[0], v);
        case Tag::Vector: {
            Json out = Json::array();
            for (const auto& item : *v) out.push_back(expect_echo(t.inner[0], &item));
            return out;
        }
        case Tag::Map: {
            // Mirrors a handler that receives a std::map: keys come out sorted and the last of
            // repeated keys wins. {"b": "1", "a": "2", "b": "3"} becomes {"a": "2", "b": "3"}.
            std::map<std::string, Json> sorted;
            for (auto it = v->begin(); it != v->end(); ++it)
                sorted.insert_or_assign(it.key(), expect_echo(t.inner[0], &it.value()));
            Json out = Json::object();
            for (auto& [k, x] : sorted) out[k] = std::move(x);
            return out;
        }
        case Tag::Raw: {
            // A key given twice keeps its first place and its last value.
            if (!v->is_object()) return *v;
            Json out = Json::object();
            // Only the top level is rebuilt; nested values are copied as they stand.
            for (auto it = v->begin(); it != v->end(); ++it) out[it.key()] = it.value();
            return out;
        }
        case Tag::Record: {
            Json out = Json::object();
            // Goes through the fields in declaration order, the order in which the records' echo
            // functions write them, and writes null for an absent optional field.
            for (std::size_t i = 0; i < t.fields.size(); ++i) {
                const Json* f = nullptr;
                // The index is in range because expect_record_error has already refused an array
                // of any other length than the number of fields.
                if (v->is_array()) f = &(*v)[i];
                else if (auto it = v->find(t.fields[i].key); it != v->end()) f = &*it;
                out[t.fields[i].key] = expect_echo(t.fields[i].type, f);
            }
            return out;
        }
    }
    return nullptr;
}

// ---- The handlers ------------------------------------------------------------------------------

struct Calls {
    // Raised by each handler as its first step, so a run that throws afterwards is still counted.
    int count = 0;
};

// Stands in for the application's event outlet. Subject keeps a shared pointer to it, so
// check_call can read what a handler emitted.
struct CapturedEvents : EventSink {
    std::vector<std::pair<std::string, Json>> events;
    void emit(std::string_view event, Json payload) override {
        events.emplace_back(std::string(event), std::move(payload));
    }
};

// Echo forms: how a handler shows what it received.
Json echo(const std::string& s) { return s; }
Json echo(bool b) { return b; }
Json echo(double d) { return d; }
// Covers the integer widths. A bool goes to the plain overload above, which overload resolution
// prefers to a template for an exact match.
template <class T>
    requires std::is_integral_v<T>
Json echo(T x) {
    return x;
}
Json echo(const Json& j) { return j; }
template <class T>
Json echo(const std::optional<T>& o) {
    // An empty optional becomes null, the form expect_echo gives for an absent or null value.
    return o ? echo(*o) : Json(nullptr);
}
template <class T>
Json echo(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& x : v) out.push_back(echo(x));
    return out;
}
template <class T>
Json echo(const std::map<std::string, T>& m) {
    Json out = Json::object();
    for (const auto& [k, x] : m) out[k] = echo(x);
    return out;
}

// A change to these fields has to be repeated in the echo function, in kSessionFields and in the
// Decode specialisation, or the model and the handler disagree.
struct NewSession {
    std::string id;
    std::string name;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::int32_t sort_order = 0;
    std::optional<bool> pinned;
};
// Written in the order of kSessionFields, because answers are compared as text.
Json echo(const NewSession& s) {
    return Json{{"id", s.id},
                {"name", s.name},
                {"command", echo(s.command)},
                {"cwd", echo(s.cwd)},
                {"sort_order", s.sort_order},
                {"pinned", echo(s.pinned)}};
}

struct SshConfig {
    std::string host;
    // The model lists this field as required, so an object without it is expected to be refused
    // and the default never reaches an echo.
    std::uint16_t port = 22;
    std::string username;
    std::optional<std::string> password;
    std::vector<std::string> identity_files;
    std::optional<std::map<std::string, std::string>> options;
    std::optional<std::uint64_t> timeout_ms;
};
Json echo(const SshConfig& c) {
    return Json{{"host", c.host},
                {"port", c.port},
                {"username", c.username},
                {"password", echo(c.password)},
                {"identity_files", echo(c.identity_files)},
                {"options", echo(c.options)},
                {"timeout_ms", echo(c.timeout_ms)}};
}

// The order counts twice: it gives the positions of the array form and decides which missing field
// is named first.
const std::vector<Field> kSessionFields = {{"id", kString},       {"name", kString},    {"command", opt(kString)},
                                           {"cwd", opt(kString)}, {"sort_order", kI32}, {"pinned", opt(kBool)}};
const std::vector<Field> kSshFields = {{"host", kString},
                                       {"port", kU16},
                                       {"username", kString},
                                       {"password", opt(kString)},
                                       {"identity_files", vec(kString)},
                                       {"options", opt(map(kString))},
                                       {"timeout_ms", opt(kU64)}};

}  // namespace
}  // namespace moriv::fuzz

// Placed outside moriv::fuzz because a specialisation must be declared in a namespace that
// encloses the template. It also has to precede the handlers that take a NewSession argument.
template <>
struct moriv::Decode<moriv::fuzz::NewSession> {
    static std::expected<moriv::fuzz::NewSession, std::string> from(const Json& v) {
        moriv::fuzz::NewSession s;
        // This record is marked by_position in the command table, whereas SshConfig is read with a
        // RecordReader and is not. Swapping the reader means changing that flag as well.
        moriv::db::RecordDecoder r(v, "NewSession");
        // The fields are named in the same order as in kSessionFields, which the model uses for
        // positions and for missing fields.
        r.field("id", s.id).field("name", s.name).field("command", s.command).field("cwd", s.cwd);
        r.field("sort_order", s.sort_order).field("pinned", s.pinned);
        // The field calls above report nothing here, so `s` may be handed out only after finish()
        // has succeeded.
        if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
        return s;
    }
};

template <>
struct moriv::Decode<moriv::fuzz::SshConfig> {
    static std::expected<moriv::fuzz::SshConfig, std::string> from(const Json& v) {
        moriv::fuzz::SshConfig c;
        moriv::RecordReader r(v, "SshConfig");
        r.field("host", c.host).field("port", c.port).field("username", c.username).field("password", c.password);
        r.field("identity_files", c.identity_files).field("options", c.options).field("timeout_ms", c.timeout_ms);
        // As with NewSession, errors surface only at this point, and a partly filled config is
        // never returned.
        if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
        return c;
    }
};

namespace moriv::fuzz {
namespace {

// A handler's own outcome, decided by its first argument when that is a string: "boom" throws,
// "fail" is the handler's own failure, "none" is an empty optional.
enum class Returns { Value, Optional, Void, AppResult, MessageResult };

// The handlers and the model both take their failure texts from these two functions, so the
// comparison cannot fail on wording alone.
std::string own_failure(const std::string& name) { return "Handler failed: " + name; }
std::string thrown(const std::string& name) { return "boom in " + name; }

// Gives an empty string when there are no arguments or the first is not a string.
// db_create_session and ssh_connect echo an object first, so none of the special words can trigger
// there.
std::string first_word(const Json& echoed) {
    return !echoed.empty() && echoed[0].is_string() ? echoed[0].get<std::string>() : std::string();
}

void maybe_throw(const std::string& name, const Json& echoed) {
    if (first_word(echoed) == "boom") throw std::runtime_error(thrown(name));
}

Result<Json> app_result(const std::string& name, Json echoed) {
    // Throwing comes first, as in the model, where "boom" is decided before the kind of return is
    // looked at.
    maybe_throw(name, echoed);
    if (first_word(echoed) == "fail") return std::unexpected(AppError::other(own_failure(name)));
    return echoed;
}

// Differs from app_result only in the error type. The model treats both alike and expects the same
// failure text from each.
MessageResult<Json> message_result(const std::string& name, Json echoed) {
    maybe_throw(name, echoed);
    if (first_word(echoed) == "fail") return std::unexpected(own_failure(name));
    return echoed;
}

// The model's half of a command; the handler registered under the same name in Subject is the
// other half.
struct Command {
    std::string name;
    Returns returns;
    std::vector<Field> args;  // the JSON arguments, in declaration order
};

// Names, argument keys, types and order must match the r.add calls in Subject. The constructor
// compares only the number of commands, so other differences come to light when a call is checked.
const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {"close_terminal", Returns::AppResult, {{"id", kString}}},
        {"resize_pty", Returns::MessageResult, {{"id", kString}, {"cols", kU16}, {"rows", kU16}}},
        {"db_recent_history", Returns::Value, {{"projectId", opt(kString)}, {"limit", opt(kU32)}}},
        {"record_exit",
         Returns::Optional,
         {{"id", kString}, {"exitCode", kI32}, {"durationMs", opt(kI64)}, {"ok", kBool}, {"score", kF64}}},
        {"spawn_process",
         Returns::Void,
         {{"program", kString}, {"args", vec(kString)}, {"env", map(kString)}, {"cwd", opt(kString)}}},
        {"db_create_session", Returns::AppResult, {{"session", record("NewSession", true, kSessionFields)}}},
        {"ssh_connect", Returns::MessageResult, {{"config", record("SshConfig", false, kSshFields)}}},
        {"settings_patch", Returns::AppResult, {{"patch", kRaw}, {"scope", opt(kString)}}},
        {"read_file", Returns::AppResult, {{"path", kString}, {"maxBytes", kU64}, {"offset", kI64}}},
        {"get_version", Returns::Value, {}},
    };
    return list;
}

// The registry is built from the other two members, which is why they get their values before the
// constructor body runs.
struct Subject {
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::shared_ptr<CapturedEvents> events = std::make_shared<CapturedEvents>();
    std::unique_ptr<CommandRegistry> registry;

    Subject() {
        // The dispatcher logs every throwing handler; millions of runs make that noise.
        spdlog::set_level(spdlog::level::off);
        // The handlers' `Calls&` parameter and check_call refer to this same object, so the count
        // made in a handler is visible after the dispatch.
        states->manage(std::make_shared<Calls>());
        // check_call looks at the answer as soon as dispatch returns, so handlers must have
        // finished by then, those marked Blocking included.
        registry = std::make_unique<CommandRegistry>(states, AppHandle(events), inline_executors());
        auto& r = *registry;
        r.add("close_terminal", Runs::Command, [](Calls& c, Arg<"id", std::string> id) {
            ++c.count;
            return app_result("close_terminal", Json::array({echo(*id)}));
        });
        // `Calls&` stands between the arguments on purpose of coverage only in position: it takes
        // nothing from the payload, so the model's table lists just id, cols and rows.
        r.add(
            "resize_pty", Runs::Command,
            [](Arg<"id", std::string> id, Arg<"cols", std::uint16_t> cols, Calls& c, Arg<"rows", std::uint16_t> rows) {
                ++c.count;
                return message_result("resize_pty", Json::array({echo(*id), echo(*cols), echo(*rows)}));
            });
        r.add("db_recent_history", Runs::Command,
              [](Calls& c, Arg<"projectId", std::optional<std::string>> project,
                 Arg<"limit", std::optional<std::uint32_t>> limit) {
                  ++c.count;
                  // With an optional first argument the echo may start with null, and then no
                  // special word applies. "fail" has no effect here either, since this handler has
                  // no error to return.
                  Json e = Json::array({echo(*project), echo(*limit)});
                  maybe_throw("db_recent_history", e);
                  return e;
              });
        // The return type is spelled out because the lambda returns both std::nullopt and a Json,
        // from which no single type could be deduced.
        r.add("record_exit", Runs::Command,
              [](Arg<"id", std::string> id, Arg<"exitCode", std::int32_t> code,
                 Arg<"durationMs", std::optional<std::int64_t>> duration, Arg<"ok", bool> ok,
                 Arg<"score", double> score, Calls& c) -> std::optional<Json> {
                  ++c.count;
                  Json e = Json::array({echo(*id), echo(*code), echo(*duration), echo(*ok), echo(*score)});
                  maybe_throw("record_exit", e);
                  if (first_word(e) == "none") return std::nullopt;
                  return e;
              });
        r.add("spawn_process", Runs::Blocking,
              [](AppHandle app, Arg<"program", std::string> program, Arg<"args", std::vector<std::string>> args,
                 Arg<"env", std::map<std::string, std::string>> env, Calls& c,
                 Arg<"cwd", std::optional<std::string>> cwd) {
                  ++c.count;
                  Json e = Json::array({echo(*program), echo(*args), echo(*env), echo(*cwd)});
                  // Must stay ahead of the emit: the model expects no event from a call that
                  // threw.
                  maybe_throw("spawn_process", e);
                  // The handler returns nothing, so this event is the only place where its
                  // arguments can be checked.
                  app.emit_untyped("process-started", e);
              });
        r.add("db_create_session", Runs::Command, [](Calls& c, Arg<"session", NewSession> s) {
            ++c.count;
            return app_result("db_create_session", Json::array({echo(*s)}));
        });
        r.add("ssh_connect", Runs::Blocking, [](Arg<"config", SshConfig> config, Calls& c) {
            ++c.count;
            return message_result("ssh_connect", Json::array({echo(*config)}));
        });
        r.add("settings_patch", Runs::Blocking,
              [](Calls& c, Arg<"patch", Json> patch, Arg<"scope", std::optional<std::string>> scope) {
                  ++c.count;
                  return app_result("settings_patch", Json::array({echo(*patch), echo(*scope)}));
              });
        r.add("read_file", Runs::Blocking,
              [](Calls& c, Arg<"path", std::string> path, Arg<"maxBytes", std::uint64_t> max_bytes,
                 Arg<"offset", std::int64_t> offset) {
                  ++c.count;
                  return app_result("read_file", Json::array({echo(*path), echo(*max_bytes), echo(*offset)}));
              });
        // Takes no arguments, so the answer is an empty array whatever the payload, a bytes
        // payload included.
        r.add("get_version", Runs::Command, [](Calls& c) {
            ++c.count;
            return Json::array();
        });
        // Catches a command added on one side only, as soon as the subject is first built.
        if (r.names().size() != commands().size()) fail("the model and the registry list different commands");
    }
};

// Built on the first call and kept for all later inputs, so whatever a handler leaves behind has
// to be cleared by check_call.
Subject& subject() {
    static Subject s;
    return s;
}

// The pointer stays valid because the list is a static that is never changed.
const Command* find_command(const std::string& name) {
    for (const auto& c : commands())
        if (c.name == name) return &c;
    return nullptr;
}

// The model's answer and whether the handler runs.
struct Expected {
    Answer answer;
    bool handler_runs = false;
    Json echoed;  // the arguments as the handler must see them
};

// Checks the arguments in declaration order and stops at the first failure, which becomes the
// answer with the handler not run. Only when all of them fit does the first argument's text decide
// the outcome.
Expected expect(const Command& c, const Payload& payload) {
    const std::string& name = c.name;
    const Json* obj = std::get_if<Json>(&payload);
    Json echoed = Json::array();
    for (const auto& a : c.args) {
        // For close_terminal with {"id": 5} the result is "invalid args `id` for command
        // `close_terminal`: invalid type: integer `5`, expected a string".
        auto wrap = [&](const std::string& cause) {
            return Expected{std::unexpected("invalid args `" + a.key + "` for command `" + name + "`: " + cause),
                            false};
        };
        // A bytes payload fails at the first argument, even an optional one. A command without
        // arguments never gets here and accepts it.
        if (!obj)
            return wrap("command " + name + " expected a value for key " + a.key +
                        " but the IPC call used a bytes payload");
        const Json* v = nullptr;
        // JSON that is not an object leaves `v` null and so counts as lacking the key. For
        // db_recent_history, the payload 5 therefore echoes [null, null].
        if (obj->is_object())
            if (auto it = obj->find(a.key); it != obj->end()) v = &*it;
        if (!v) {
            if (is_optional(a.type)) {
                echoed.push_back(nullptr);
                continue;
            }
            return wrap("command " + name + " missing required key " + a.key);
        }
        if (auto e = expect_error(a.type, *v)) return wrap(*e);
        echoed.push_back(expect_echo(a.type, v));
    }
    std::string word = first_word(echoed);
    // Copies `echoed` into the result, since the event check in check_call needs it even when the
    // answer itself is null.
    auto runs = [&](Answer a) { return Expected{std::move(a), true, echoed}; };
    if (word == "boom") return runs(std::unexpected(thrown(name)));
    switch (c.returns) {
        case Returns::AppResult:
        case Returns::MessageResult:
            // Only the two result kinds know "fail"; for the others it is an ordinary string and
            // is echoed back or ignored.
            if (word == "fail") return runs(std::unexpected(own_failure(name)));
            return runs(echoed);
        case Returns::Optional: return runs(word == "none" ? Json(nullptr) : echoed);
        case Returns::Void: return runs(Json(nullptr));
        case Returns::Value: return runs(echoed);
    }
    return runs(echoed);
}

std::string show(const Answer& a) { return a ? "ok " + show(*a) : "error \"" + a.error() + "\""; }

}  // namespace

bool is_subject_command(const std::string& name) { return find_command(name) != nullptr; }

// Gives back the answer for a known command, so that the caller can go on to check the reply, and
// nothing for an unknown one.
std::optional<Answer> check_call(const std::string& name, const Payload& payload) {
    Subject& s = subject();
    Calls& calls = s.states->get<Calls>();
    // The subject outlives each input, so without these resets the runs and events of earlier
    // calls would be counted again.
    calls.count = 0;
    s.events->events.clear();

    int answers = 0;
    std::optional<Answer> got;
    // The callback captures locals by reference and must not be called after this function has
    // returned. It counts its calls, so a second answer is noticed instead of silently replacing
    // the first.
    bool known = s.registry->dispatch(name, payload, [&](Answer a) {
        ++answers;
        got = std::move(a);
    });
    const Command* c = find_command(name);
    if (!c) {
        // For an unknown name both signs must agree: dispatch returns false and the callback stays
        // untouched.
        if (known || answers) fail("an unknown command was dispatched or answered", name);
        return std::nullopt;
    }
    std::string context = "command " + name + ", " + show(payload);
    if (!known) fail("a known command was refused", context);
    // Must come before `*got` is read, since with no answer the optional would be empty.
    if (answers != 1) fail("a call was not answered exactly once", context + ", answers: " + std::to_string(answers));

    Expected want = expect(*c, payload);
    const Answer& a = *got;
    // Limits errors to three sources before the model is consulted, so a stray error gets a
    // message of its own.
    if (!a && !a.error().starts_with("invalid args `") && a.error() != own_failure(name) && a.error() != thrown(name))
        fail("an error that is neither an argument failure nor the handler's own", context + "\ngot " + show(a));
    // A bad value is quoted in part: 200 characters at most, each escaped to at most six bytes.
    if (!a && a.error().size() > 2048) fail("an argument error quotes too much of its value", context);
    // has_value is compared first, so the second half never reads a value from one side and an
    // error from the other. Comparing text lets a NaN match itself, as dump writes it as null.
    bool same = a.has_value() == want.answer.has_value() &&
                (a ? show(*a) == show(*want.answer) : a.error() == want.answer.error());
    if (!same) fail("the answer differs from the model", context + "\nwant " + show(want.answer) + "\ngot  " + show(a));
    // A call refused for its arguments must not have reached the handler at all.
    if (calls.count != (want.handler_runs ? 1 : 0))
        fail("the handler ran a wrong number of times", context + ", runs: " + std::to_string(calls.count));

    // Only a spawn_process call that ran and did not throw may emit, and then exactly once.
    bool emits = name == "spawn_process" && want.handler_runs && a.has_value();
    if (s.events->events.size() != (emits ? 1u : 0u)) fail("a wrong number of events", context);
    if (emits &&
        (s.events->events[0].first != "process-started" || show(s.events->events[0].second) != show(want.echoed)))
        fail("the event differs from the handler's arguments", context);
    return got;
}

void check_reply_serialises(const Answer& answer) {
    // Wraps the answer under "ok" or "err", so error texts go through the same strict dump as
    // values do.
    Json envelope = answer ? Json{{"ok", *answer}} : Json{{"err", answer.error()}};
    try {
        // Without a replace handler dump throws on a string that is not UTF-8, and the catch below
        // turns that into a failed check.
        std::string text = envelope.dump();
        if (!Json::accept(text)) fail("the reply does not read back as JSON", text);
    } catch (const std::exception& e) {
        fail("the reply cannot be serialised", e.what());
    }
}

}  // namespace moriv::fuzz
