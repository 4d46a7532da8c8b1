#include "preview/devtools/routing.hpp"

namespace moriv::preview {

namespace {

Json text_or(const Json& msg, const char* key, Json fallback) {
    auto it = msg.find(key);
    if (it != msg.end() && it->is_string()) return *it;
    return fallback;
}

Json number_or(const Json& msg, const char* key, Json fallback) {
    auto it = msg.find(key);
    if (it != msg.end() && it->is_number()) return Json(it->get<double>());
    return fallback;
}

// Integral means written without a fraction or an exponent, and within a signed 64-bit integer;
// the JSON reader keeps such numbers as integers and the rest as floating point.
Json integer_or_null(const Json& msg, const char* key) {
    auto it = msg.find(key);
    if (it == msg.end()) return nullptr;
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
        return Json(static_cast<std::int64_t>(u));
    }
    if (it->is_number_integer()) return Json(it->get<std::int64_t>());
    return nullptr;
}

// A request id the command passed into its script: a short text or an integer.
Json request_id_of(const Json& msg) {
    auto it = msg.find("requestId");
    if (it == msg.end()) return nullptr;
    if (it->is_string() && it->get_ref<const std::string&>().size() <= 128) return *it;
    if (it->is_number_integer()) return *it;
    return nullptr;
}

}  // namespace

// The message is taken by value so that a routed message gives up its arguments, not copies them.
Json console_event(Json msg) {
    Json out = Json::object();
    out["level"] = text_or(msg, "level", "log");
    auto args = msg.find("args");
    out["args"] = args != msg.end() && args->is_array() ? std::move(*args) : Json::array();
    out["timestamp"] = number_or(msg, "timestamp", 0.0);
    auto stack = msg.find("stack");
    if (stack != msg.end() && stack->is_string()) out["stack"] = std::move(*stack);
    return out;
}

Json network_event(Json msg) {
    Json out = Json::object();
    out["method"] = text_or(msg, "method", "GET");
    out["url"] = text_or(msg, "url", "");
    out["status"] = integer_or_null(msg, "status");
    out["statusText"] = text_or(msg, "statusText", "");
    out["reqType"] = text_or(msg, "reqType", "fetch");
    out["startTime"] = number_or(msg, "startTime", 0.0);
    out["duration"] = number_or(msg, "duration", nullptr);
    out["responseSize"] = integer_or_null(msg, "responseSize");
    out["error"] = text_or(msg, "error", nullptr);
    return out;
}

std::optional<Routed> route_agent_message(std::string_view text) {
    Json msg = Json::parse(text.begin(), text.end(), nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return std::nullopt;
    auto type = msg.find("type");
    if (type == msg.end() || !type->is_string()) return std::nullopt;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "console") return Routed{"preview://console", console_event(std::move(msg))};
    if (t == "network") return Routed{"preview://network", network_event(std::move(msg))};
    if (t == "inspect-result" || t == "snapshot-result" || t == "screenshot-result") {
        auto data = msg.find("data");
        Json payload = data != msg.end() ? std::move(*data) : Json(nullptr);
        Routed r{"preview://" + t, nullptr};
        r.answer = t;
        r.request_id = request_id_of(msg);
        auto tainted = msg.find("tainted");
        r.needs_native_screenshot = t == "screenshot-result" && payload.is_null() && tainted != msg.end() &&
                                    tainted->is_boolean() && tainted->get<bool>();
        // An answer to a request that carried an id carries it back, so a late answer is told apart.
        r.payload = r.request_id.is_null() ? std::move(payload)
                                           : Json{{"requestId", r.request_id}, {"data", std::move(payload)}};
        return r;
    }
    return std::nullopt;
}

}  // namespace moriv::preview
