#pragma once
// One declaration per command: name, where it runs, the JSON keys of its arguments in declaration
// order, and a plain typed handler. The registry decodes the arguments, injects the states and the
// application handle, runs the handler where declared and answers exactly once.
//
//   registry.add("db_get_setting", Runs::Command, {"key"}, &db_get_setting);
//   // Result<std::optional<std::string>> db_get_setting(DbState& db, std::string key);
//
// Handler parameters: `AppHandle` (injected), `T&` for a managed state T (injected), any other
// type is a JSON argument taking the next key of the list; `std::optional<U>` marks an optional
// argument (absent key and null alike). Return: void, a value, std::optional, or std::expected
// with AppError or std::string as error.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/decode.hpp"
#include "lib/json.hpp"
#include "lib/state_registry.hpp"

namespace moriv {

enum class Runs {
    Main,     // the GTK main thread: windows and web views
    Command,  // the serial command thread: every other synchronous command, in arrival order
    Runtime,  // the asynchronous runtime: files, stats, git, ssh
};

using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;
// Success carries the JSON value; failure the error text (sent to the page as a JSON string).
using Answer = std::expected<Json, std::string>;
using Responder = std::function<void(Answer)>;
using Task = std::function<void()>;

struct Executors {
    std::function<void(Task)> main;
    std::function<void(Task)> command;
    std::function<void(Task)> runtime;
};

// Runs tasks on the calling thread; for tests and tools.
Executors inline_executors();

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <class T>
Json to_answer_json(T&& v) {
    using V = std::decay_t<T>;
    if constexpr (is_optional<V>::value) {
        if (!v) return Json(nullptr);
        return to_answer_json(*v);
    } else {
        return Json(std::forward<T>(v));
    }
}

inline std::string error_text(const AppError& e) { return e.display(); }
inline std::string error_text(const std::string& e) { return e; }

template <class R>
Answer encode_result(R&& r) {
    using V = std::decay_t<R>;
    if constexpr (is_expected<V>::value) {
        if (!r) return std::unexpected(error_text(r.error()));
        if constexpr (std::is_void_v<typename V::value_type>) return Json(nullptr);
        else return to_answer_json(std::move(*r));
    } else {
        return to_answer_json(std::forward<R>(r));
    }
}

template <class F>
struct fn_traits : fn_traits<decltype(&F::operator())> {};
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
    using args = std::tuple<A...>;
    using ret = R;
};
template <class R, class... A>
struct fn_traits<R(A...)> : fn_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...) const> : fn_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...)> : fn_traits<R (*)(A...)> {};

template <class P>
constexpr bool is_app = std::is_same_v<std::decay_t<P>, AppHandle>;
template <class P>
constexpr bool is_state = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> && !is_app<P>;
template <class P>
constexpr bool is_json_arg = !is_app<P> && !is_state<P>;

template <class Tuple>
struct json_arg_count;
template <class... A>
struct json_arg_count<std::tuple<A...>> {
    static constexpr std::size_t value = (0 + ... + (is_json_arg<A> ? 1 : 0));
};

struct CallContext {
    const std::string& command;
    const Payload& payload;
    const std::vector<std::string>& keys;
    const StateRegistry& states;
    const AppHandle& app;
    std::size_t next_key = 0;
    std::optional<std::string> error;
};

std::string missing_key(const std::string& command, const std::string& key);
std::string bytes_payload(const std::string& command, const std::string& key);
std::string invalid_args(const std::string& key, const std::string& command, const std::string& cause);

// Produces one parameter, or records the first failure and yields a default-built placeholder.
template <class P>
struct Param {
    using V = std::decay_t<P>;
    static auto get(CallContext& c) {
        if constexpr (is_app<P>) {
            return std::optional<AppHandle>(c.app);
        } else if constexpr (is_state<P>) {
            return &c.states.get<std::remove_reference_t<P>>();
        } else {
            const std::string& key = c.keys[c.next_key++];
            if (c.error) return std::optional<V>{};
            if (std::holds_alternative<Bytes>(c.payload)) {
                c.error = invalid_args(key, c.command, bytes_payload(c.command, key));
                return std::optional<V>{};
            }
            const Json& obj = std::get<Json>(c.payload);
            const Json* value = nullptr;
            if (obj.is_object()) {
                auto it = obj.find(key);
                if (it != obj.end()) value = &*it;
            }
            if (!value) {
                if constexpr (is_optional<V>::value) return std::optional<V>(V{});
                c.error = invalid_args(key, c.command, missing_key(c.command, key));
                return std::optional<V>{};
            }
            auto d = Decode<V>::from(*value);
            if (!d) {
                c.error = invalid_args(key, c.command, d.error());
                return std::optional<V>{};
            }
            return std::optional<V>(std::move(*d));
        }
    }
};

template <class P, class Holder>
decltype(auto) unwrap(Holder& h) {
    if constexpr (is_state<P>) return static_cast<P>(*h);
    else return std::move(*h);
}

template <class F, class... A>
Answer call_handler(F& f, CallContext& c, std::tuple<A...>*) {
    // Braced init keeps left-to-right evaluation, so keys are taken in declaration order.
    std::tuple<decltype(Param<A>::get(c))...> held{Param<A>::get(c)...};
    if (c.error) return std::unexpected(*c.error);
    return std::apply(
        [&](auto&... h) -> Answer {
            using R = std::invoke_result_t<F&, A...>;
            if constexpr (std::is_void_v<R>) {
                f(unwrap<A>(h)...);
                return Json(nullptr);
            } else {
                return encode_result(f(unwrap<A>(h)...));
            }
        },
        held);
}

}  // namespace detail

class CommandRegistry {
public:
    CommandRegistry(std::shared_ptr<StateRegistry> states, AppHandle app, Executors executors)
        : states_(std::move(states)), app_(std::move(app)), executors_(std::move(executors)) {}

    template <class F>
    void add(std::string name, Runs runs, std::vector<std::string> keys, F handler) {
        using traits = detail::fn_traits<std::decay_t<F>>;
        using args = typename traits::args;
        if (keys.size() != detail::json_arg_count<args>::value)
            throw std::logic_error("command " + name + ": key list does not match its JSON parameters");
        if (commands_.contains(name)) throw std::logic_error("command " + name + " declared twice");
        Entry e;
        e.runs = runs;
        e.keys = std::move(keys);
        e.call = [h = std::move(handler)](detail::CallContext& c) mutable -> Answer {
            return detail::call_handler(h, c, static_cast<args*>(nullptr));
        };
        commands_.emplace(std::move(name), std::move(e));
    }

    // False when the name is not a command (nothing is answered then). Otherwise the responder
    // is called exactly once, possibly later and from another thread.
    bool dispatch(const std::string& name, Payload payload, Responder respond) const;

    bool contains(const std::string& name) const { return commands_.contains(name); }
    std::optional<Runs> runs_on(const std::string& name) const;
    std::vector<std::string> names() const;
    const StateRegistry& states() const { return *states_; }

private:
    struct Entry {
        Runs runs;
        std::vector<std::string> keys;
        std::function<Answer(detail::CallContext&)> call;
    };
    void run(const std::string& name, const Entry& e, const Payload& payload, const Responder& respond) const;

    std::shared_ptr<StateRegistry> states_;
    AppHandle app_;
    Executors executors_;
    std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace moriv
