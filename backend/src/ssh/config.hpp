#pragma once
// The settings of one SSH connection as the page sends them, and the JSON form of a live one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/decode.hpp"
#include "lib/json.hpp"
#include "lib/record.hpp"

namespace moriv {

enum class AuthMethod { Key, Password, Agent };

std::string_view auth_method_name(AuthMethod m);
void to_json(Json& j, const AuthMethod& m);

// "key", "password", "agent", or an object whose one key names the method with a null value.
template <>
struct Decode<AuthMethod> {
    static std::expected<AuthMethod, std::string> from(const Json& v);
};
template <>
struct TypeName<AuthMethod> {
    static Json of(TypeCatalog&) { return Json{{"enum", {"key", "password", "agent"}}}; }
};

struct SshConnectionConfig {
    std::string id;
    std::string name;
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    AuthMethod auth_method = AuthMethod::Key;
    std::optional<std::string> private_key_path;
};
// An absent key path is left out, not written as null; an array of the seven fields is accepted too.
MORIV_RECORD(SshConnectionConfig, (id, name, host, port, username, auth_method, private_key_path), .keys = Keys::Camel,
             .absent = Absent::Omit, .positional = true)

enum class SshConnectionStatus { Connected, Connecting, Disconnected, Error };

std::string_view status_name(SshConnectionStatus s);
void to_json(Json& j, const SshConnectionStatus& s);
template <>
struct TypeName<SshConnectionStatus> {
    static Json of(TypeCatalog&) { return Json{{"enum", {"connected", "connecting", "disconnected", "error"}}}; }
};

struct SshActiveConnection {
    std::string id;
    SshConnectionConfig config;
    SshConnectionStatus status = SshConnectionStatus::Connected;
    std::optional<std::string> remote_home;
    std::optional<std::int64_t> connected_at;
};
MORIV_RECORD(SshActiveConnection, (id, config, status, remote_home, connected_at), .keys = Keys::Camel)

}  // namespace moriv
