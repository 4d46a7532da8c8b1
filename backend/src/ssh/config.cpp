/*
 * Converts the authentication method and the connection status to their JSON names, and reads a
 * method back from JSON. Names are matched exactly, case included, so method_named() and
 * auth_method_name() must agree, or a method written out could not be read in again.
 */
#include "ssh/config.hpp"

namespace moriv {

std::string_view auth_method_name(AuthMethod m) {
    switch (m) {
        case AuthMethod::Key: return "key";
        case AuthMethod::Password: return "password";
        case AuthMethod::Agent: return "agent";
    }
    // Reached only by a value outside the enumerators.
    return "key";
}

std::string_view status_name(SshConnectionStatus s) {
    switch (s) {
        case SshConnectionStatus::Connected: return "connected";
        case SshConnectionStatus::Connecting: return "connecting";
        case SshConnectionStatus::Disconnected: return "disconnected";
        case SshConnectionStatus::Error: return "error";
    }
    return "error";
}

void to_json(Json& j, const AuthMethod& m) { j = std::string(auth_method_name(m)); }

void to_json(Json& j, const SshConnectionStatus& s) { j = std::string(status_name(s)); }

namespace {

constexpr std::string_view kVariants = "expected one of `key`, `password`, `agent`";

std::expected<AuthMethod, std::string> method_named(const std::string& s) {
    if (s == "key") return AuthMethod::Key;
    if (s == "password") return AuthMethod::Password;
    if (s == "agent") return AuthMethod::Agent;
    return std::unexpected("unknown variant `" + s + "`, " + std::string(kVariants));
}

}  // namespace

std::expected<AuthMethod, std::string> Decode<AuthMethod>::from(const Json& v) {
    if (v.is_string()) return method_named(v.get<std::string>());
    if (v.is_object()) {
        // Also keeps begin() from being read on an empty object. {"agent": null} gives Agent,
        // while {} and an object with two keys are refused here.
        if (v.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
        auto it = v.begin();
        auto m = method_named(it.key());
        // The name is checked before the value, so {"foo": 1} is reported as an unknown variant,
        // not as a wrong type.
        if (!m) return m;
        if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit"));
        return m;
    }
    return std::unexpected(invalid_type(v, "string or map"));
}

}  // namespace moriv
