#include "preview/devtools/routing.hpp"

namespace moriv::preview {

namespace {

std::optional<std::string> text(const Json& msg, const char* key) {
    auto it = msg.find(key);
    if (it != msg.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
}
std::string text_or(const Json& msg, const char* key, const char* fallback) {
    return text(msg, key).value_or(fallback);
}

std::optional<double> number(const Json& msg, const char* key) {
    auto it = msg.find(key);
    if (it != msg.end() && it->is_number()) return it->get<double>();
    return std::nullopt;
}

// Integral means written without a fraction or an exponent, and within a signed 64-bit integer;
// the JSON reader keeps such numbers as integers and the rest as floating point.
std::optional<std::int64_t> integer_or_null(const Json& msg, const char* key) {
    auto it = msg.find(key);
    if (it == msg.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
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
events::PreviewConsole console_message(Json msg) {
    events::PreviewConsole out;
    out.level = text_or(msg, "level", "log");
    auto args = msg.find("args");
    if (args != msg.end() && args->is_array())
        for (auto& a : *args) out.args.push_back(std::move(a));
    out.timestamp = number(msg, "timestamp").value_or(0.0);
    auto stack = msg.find("stack");
    if (stack != msg.end() && stack->is_string()) out.stack = std::move(stack->get_ref<std::string&>());
    return out;
}

events::PreviewNetwork network_entry(Json msg) {
    events::PreviewNetwork out;
    out.method = text_or(msg, "method", "GET");
    out.url = text_or(msg, "url", "");
    out.status = integer_or_null(msg, "status");
    out.status_text = text_or(msg, "statusText", "");
    out.req_type = text_or(msg, "reqType", "fetch");
    out.start_time = number(msg, "startTime").value_or(0.0);
    out.duration = number(msg, "duration");
    out.response_size = integer_or_null(msg, "responseSize");
    out.error = text(msg, "error");
    return out;
}

Json console_event(Json msg) { return event_payload(console_message(std::move(msg))); }
Json network_event(Json msg) { return event_payload(network_entry(std::move(msg))); }

std::optional<Routed> route_agent_message(std::string_view text) {
    Json msg = Json::parse(text.begin(), text.end(), nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return std::nullopt;
    auto type = msg.find("type");
    if (type == msg.end() || !type->is_string()) return std::nullopt;
    const std::string& t = type->get_ref<const std::string&>();
    auto routed = [](std::pair<std::string, Json> event) {
        return Routed{std::move(event.first), std::move(event.second)};
    };
    if (t == "console") return routed(encode_event(console_message(std::move(msg))));
    if (t == "network") return routed(encode_event(network_entry(std::move(msg))));
    if (t == "inspect-result" || t == "snapshot-result" || t == "screenshot-result") {
        auto data = msg.find("data");
        Json payload = data != msg.end() ? std::move(*data) : Json(nullptr);
        Routed r = routed(t == "inspect-result"    ? encode_event(events::PreviewInspectResult{})
                          : t == "snapshot-result" ? encode_event(events::PreviewSnapshotResult{})
                                                   : encode_event(events::PreviewScreenshotResult{}));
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
