#pragma once
// A command argument whose JSON key is part of its type, so a handler's keys and parameters are
// declared once and cannot drift apart:
//
//   Result<void> write_file(Arg<"path", std::string> path, Arg<"mode", std::optional<std::uint32_t>> mode);
//
// `*path` is the value; `Arg<"k", std::optional<T>>` may be absent or null. A plain value
// converts to an Arg, so code and tests call a handler as they would any function.
#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace moriv {

template <std::size_t N>
struct ArgKey {
    char text[N]{};
    consteval ArgKey(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <ArgKey K, class T>
struct Arg {
    using value_type = T;
    static constexpr std::string_view key = K.view();

    T value;

    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Arg> && std::convertible_to<U &&, T>)
    constexpr Arg(U&& v) : value(std::forward<U>(v)) {}

    T& operator*() & { return value; }
    const T& operator*() const& { return value; }
    T&& operator*() && { return std::move(value); }
    T* operator->() { return &value; }
    const T* operator->() const { return &value; }
};

namespace detail {
template <class T>
struct is_arg : std::false_type {};
template <ArgKey K, class T>
struct is_arg<Arg<K, T>> : std::true_type {};
}  // namespace detail

}  // namespace moriv
