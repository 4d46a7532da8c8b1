#pragma once
// The settings of one SSH connection as the page sends them, and the JSON form of a live one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/decode.hpp"
#include "lib/json.hpp"

namespace moriv {

enum class AuthMethod { Key, Password, Agent };

std::string_view auth_method_name(AuthMethod m);

struct SshConnectionConfig {
    std::string id;
    std::string name;
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    AuthMethod auth_method = AuthMethod::Key;
    std::optional<std::string> private_key_path;
};

enum class SshConnectionStatus { Connected, Connecting, Disconnected, Error };

std::string_view status_name(SshConnectionStatus s);

struct SshActiveConnection {
    std::string id;
    SshConnectionConfig config;
    SshConnectionStatus status = SshConnectionStatus::Connected;
    std::optional<std::string> remote_home;
    std::optional<std::int64_t> connected_at;
};

void to_json(Json& j, const AuthMethod& m);
void to_json(Json& j, const SshConnectionConfig& c);
void to_json(Json& j, const SshActiveConnection& c);

// "key", "password", "agent", or an object whose one key names the method with a null value.
template <>
struct Decode<AuthMethod> {
    static std::expected<AuthMethod, std::string> from(const Json& v);
};

// An object by key, or an array of the seven fields in declaration order.
template <>
struct Decode<SshConnectionConfig> {
    static std::expected<SshConnectionConfig, std::string> from(const Json& v);
};

}  // namespace moriv
