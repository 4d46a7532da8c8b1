/*
 * Turns a plain C++ callable into one command call. fn_traits gives its parameter tuple and
 * signature derives counts and keys from it at compile time, while call_handler does the work at
 * run time: it builds one holder per parameter through Param, stops if any of them failed, and
 * unwraps the holders into the call. CallContext is the state these steps share, with next_key
 * pairing JSON parameters with keys by position and error holding the first failure.
 */
#pragma once
// Internal to the command registry: how a typed handler is called with a JSON payload. Each
// parameter is injected (application handle, caller, deferred answer, a managed state) or
// decoded from the key its declaration gives; the first failing argument is the answer.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/answer.hpp"
#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "lib/caller.hpp"
#include "lib/decode.hpp"
#include "lib/record.hpp"
#include "lib/state_registry.hpp"

namespace moriv::detail {

// Function objects and lambdas have no signature of their own, so it is read from their call
// operator, which must therefore be neither overloaded nor a template.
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
// The non-const form is what a mutable lambda has.
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...)> : fn_traits<R (*)(A...)> {};

template <class P>
constexpr bool is_app = std::is_same_v<std::decay_t<P>, AppHandle>;
template <class P>
constexpr bool is_caller = std::is_same_v<std::decay_t<P>, Caller>;
template <class P>
constexpr bool is_deferred = std::is_same_v<std::decay_t<P>, Deferred>;
template <class P>
constexpr bool is_injected = is_app<P> || is_caller<P> || is_deferred<P>;
// A mutable reference is what marks a state: `Foo&` is looked up in the registry, whereas `const
// Foo&` or `Foo` is decoded from JSON. Injected types are ruled out first, so `AppHandle&` is not
// taken for a state.
template <class P>
constexpr bool is_state =
    std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> && !is_injected<P>;
template <class P>
constexpr bool is_json_arg = !is_injected<P> && !is_state<P>;
template <class P>
constexpr bool is_keyed_arg = is_json_arg<P> && is_arg<std::decay_t<P>>::value;

// Separates the type that is decoded from the type the handler receives; they differ only for Arg,
// whose inner value is decoded and then wrapped again.
template <class V>
struct arg_value {
    using type = V;
    static V wrap(V v) { return v; }
};
template <ArgKey K, class T>
struct arg_value<Arg<K, T>> {
    using type = T;
    static Arg<K, T> wrap(T v) { return Arg<K, T>{std::move(v)}; }
};

template <class Tuple>
struct signature;
template <class... A>
struct signature<std::tuple<A...>> {
    static constexpr std::size_t json_args = (0 + ... + (is_json_arg<A> ? 1 : 0));
    static constexpr std::size_t keyed_args = (0 + ... + (is_keyed_arg<A> ? 1 : 0));
    static constexpr bool deferred = (false || ... || is_deferred<A>);

    template <class P>
    static constexpr std::string_view key_of() {
        if constexpr (is_keyed_arg<P>) return std::decay_t<P>::key;
        else return {};
    }
    // Only JSON arguments take a slot. For parameters (Caller, Arg with key `id`, `Foo&`, Arg with
    // key `name`) json_args is 2 and the result is {id, name}, the same order in which Param later
    // counts next_key.
    static constexpr std::array<std::string_view, json_args> keys() {
        std::array<std::string_view, json_args> out{};
        std::size_t i = 0;
        ((is_json_arg<A> ? (void)(out[i++] = key_of<A>()) : (void)0), ...);
        return out;
    }
    // Whether each JSON argument may be absent or null, in declaration order.
    static constexpr std::array<bool, json_args> optionals() {
        std::array<bool, json_args> out{};
        std::size_t i = 0;
        ((is_json_arg<A> ? (void)(out[i++] = is_optional<typename arg_value<std::decay_t<A>>::type>::value) : (void)0),
         ...);
        return out;
    }
    // Compares each pair once. Arguments without a key share the same default view from key_of, so
    // two of them also count as a duplicate.
    static constexpr bool unique_keys() {
        constexpr auto k = keys();
        for (std::size_t i = 0; i < k.size(); ++i)
            for (std::size_t j = i + 1; j < k.size(); ++j)
                if (k[i] == k[j]) return false;
        return true;
    }
};

// The type of each JSON argument, by key, for the command list.
template <class... A>
Json arg_types(const std::vector<std::string>& keys, TypeCatalog& c, std::tuple<A...>*) {
    Json out = Json::object();
    std::size_t i = 0;
    [[maybe_unused]] auto one = [&]<class P>(std::type_identity<P>) {
        // The index moves on for JSON parameters alone, so `keys` must hold at least json_args
        // names in declaration order; nothing checks the bound here.
        if constexpr (is_json_arg<P>) out[keys[i++]] = type_name<typename arg_value<std::decay_t<P>>::type>(c);
    };
    (one(std::type_identity<A>{}), ...);
    return out;
}

// The type of a handler's successful answer; "json" where a Deferred gives it.
template <class R>
Json answer_type(TypeCatalog& c, bool deferred) {
    if (deferred) return "json";
    // Only the success type of an expected is listed; its error type does not appear.
    if constexpr (is_expected<R>::value) return type_name<typename R::value_type>(c);
    else return type_name<R>(c);
}

// Serves a single call: next_key and error are used up by it. The other members are references, so
// what they refer to must outlive the call.
struct CallContext {
    const std::string& command;
    const Payload& payload;
    const std::vector<std::string>& keys;
    const StateRegistry& states;
    const AppHandle& app;
    const Caller& caller;
    const std::shared_ptr<AnswerOnce>& later;  // set for handlers that take Deferred
    std::size_t next_key = 0;
    std::optional<std::string> error;
};

std::string missing_key(const std::string& command, const std::string& key);
std::string bytes_payload(const std::string& command, const std::string& key);
// Takes the key first and the command second, the reverse of the two functions above; all are
// strings, so a swap would still compile.
std::string invalid_args(const std::string& key, const std::string& command, const std::string& cause);

// Produces one parameter, or records the first failure and yields a default-built placeholder.
template <class P>
struct Param {
    using V = std::decay_t<P>;
    // The kind of holder matters to unwrap: a pointer for objects that live elsewhere, an optional
    // for values made for this call.
    static auto get(CallContext& c) {
        if constexpr (is_app<P>) {
            return &c.app;
        } else if constexpr (is_caller<P>) {
            return &c.caller;
        } else if constexpr (is_deferred<P>) {
            return std::optional<Deferred>(Deferred(c.later));
        } else if constexpr (is_state<P>) {
            // A state that was not registered throws std::logic_error here instead of filling
            // c.error.
            return &c.states.get<std::remove_reference_t<P>>();
        } else {
            using T = typename arg_value<V>::type;
            const std::string& key = c.keys[c.next_key++];
            // Leaving early keeps the first failure from being overwritten by a later one.
            if (c.error) return std::optional<V>{};
            // Raw bytes have no keys to look up, so even an optional argument fails; a handler
            // without JSON arguments never gets here and accepts them.
            if (std::holds_alternative<Bytes>(c.payload)) {
                c.error = invalid_args(key, c.command, bytes_payload(c.command, key));
                return std::optional<V>{};
            }
            const Json& obj = std::get<Json>(c.payload);
            const Json* value = nullptr;
            // Any other JSON, such as an array or null, leaves `value` unset, so its arguments are
            // treated as absent.
            if (obj.is_object()) {
                auto it = obj.find(key);
                if (it != obj.end()) value = &*it;
            }
            if (!value) {
                // The outer optional is filled and the inner one empty: the argument was produced,
                // and its value is "absent". A key present with null does not come this way but
                // goes to Decode.
                if constexpr (is_optional<T>::value) return std::optional<V>(arg_value<V>::wrap(T{}));
                c.error = invalid_args(key, c.command, missing_key(c.command, key));
                return std::optional<V>{};
            }
            auto d = Decode<T>::from(*value);
            if (!d) {
                c.error = invalid_args(key, c.command, d.error());
                return std::optional<V>{};
            }
            return std::optional<V>(arg_value<V>::wrap(std::move(*d)));
        }
    }
};

// Pointers become the reference or copy that P asks for; optionals are moved from, so a holder can
// be unwrapped only once and must not be empty. Reference parameters stay valid during the call
// because `held` outlives it.
template <class P, class Holder>
decltype(auto) unwrap(Holder& h) {
    if constexpr (std::is_pointer_v<Holder>) return static_cast<P>(*h);
    else return std::move(*h);
}

// The handler's answer, or none when a Deferred handler took the call over.
template <class F, class... A>
std::optional<Answer> call_handler(F& f, CallContext& c, std::tuple<A...>*) {
    // Braced init keeps left-to-right evaluation, so keys are taken in declaration order.
    std::tuple<decltype(Param<A>::get(c))...> held{Param<A>::get(c)...};
    // Must come before the holders are unwrapped, since a failed argument leaves an empty optional
    // behind.
    if (c.error) return std::unexpected(*c.error);
    return std::apply(
        [&](auto&... h) -> std::optional<Answer> {
            using R = std::invoke_result_t<F&, A...>;
            if constexpr (signature<std::tuple<A...>>::deferred) {
                static_assert(std::is_void_v<R>, "a handler taking Deferred answers through it and returns void");
                f(unwrap<A>(h)...);
                return std::nullopt;
            } else if constexpr (std::is_void_v<R>) {
                f(unwrap<A>(h)...);
                return Json(nullptr);
            } else {
                return encode_result(f(unwrap<A>(h)...));
            }
        },
        held);
}

}  // namespace moriv::detail
