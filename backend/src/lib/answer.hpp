#pragma once
// What a command answers: a JSON value or an error text, given once to the caller's responder;
// and the handle through which a handler answers after it has returned.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/json.hpp"

namespace moriv {

using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;
// Success carries the JSON value; failure the error text (sent to the page as a JSON string).
using Answer = std::expected<Json, std::string>;
using Responder = std::function<void(Answer)>;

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

// The one answer of a call whose handler answers later. The first answer wins; a call whose
// last holder goes without answering is settled with an error.
class AnswerOnce {
public:
    explicit AnswerOnce(Responder respond) : respond_(std::move(respond)) {}
    ~AnswerOnce();
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    void answer(Answer a);

private:
    std::atomic<bool> done_{false};
    Responder respond_;
};

}  // namespace detail

// Handed to a handler that answers after it returns (a dialog waiting for the user, say).
// Copyable; only the first answer counts.
class Deferred {
public:
    explicit Deferred(std::shared_ptr<detail::AnswerOnce> once) : once_(std::move(once)) {}
    // Any value a handler may return: a value, std::optional, std::expected.
    template <class R>
    void operator()(R&& result) const {
        once_->answer(detail::encode_result(std::forward<R>(result)));
    }

private:
    std::shared_ptr<detail::AnswerOnce> once_;
};

}  // namespace moriv
