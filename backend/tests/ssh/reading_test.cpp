// How the page's JSON becomes an SshConnectionConfig, and how live connections are written back.
#include <gtest/gtest.h>

#include "ssh/config.hpp"
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

// The accepted baseline. The tests change one field of it at a time, so an error can only come
// from that field.
Json full() {
    return Json{{"id", "c1"},
                {"name", "Box"},
                {"host", "example.org"},
                {"port", 2222},
                {"username", "learner"},
                {"authMethod", "key"},
                {"privateKeyPath", "~/.ssh/id_ed25519"}};
}

// Replaces the field if the baseline has it and adds it otherwise, which is how the unknown-key
// row is made.
Json with(const std::string& key, Json value) {
    auto j = full();
    j[key] = std::move(value);
    return j;
}

Json without(const std::string& key) {
    auto j = full();
    j.erase(key);
    return j;
}

struct Case {
    const char* what;
    Json input;
    std::string error;  // empty: accepted
};

// The messages are compared in full, so a change of wording in the reader fails here as well as a
// change in what it accepts.
TEST(ConfigReading, TheReaderAcceptsAndRefusesAsTheTableSays) {
    // The array form gives the values by position, in the order id, name, host, port, username,
    // authMethod, privateKeyPath.
    auto arr = Json::array({"c1", "Box", "example.org", 22, "learner", "agent", nullptr});
    auto six = arr;
    // Drops the trailing null. The key path may be left out of an object, but an array must have
    // all seven places, so six elements are refused even though only the optional value is gone.
    six.erase(six.size() - 1);
    auto eight = arr;
    eight.push_back("extra");
    // The port rows sit on both sides of the 16-bit range: 0 and 65535 are read, -1 and 65536 are
    // not. The reader checks only the range, so port 0 passes here. A method may be a bare string
    // or an object with exactly one key whose value is null, and its name must match in case.
    const std::vector<Case> cases{
        {"full object", full(), ""},
        {"unknown keys ignored", with("colour", "blue"), ""},
        {"array of seven", arr, ""},
        {"array of six", six, "invalid length 6, expected struct SshConnectionConfig with 7 elements"},
        {"array of eight", eight, "invalid length 8, expected fewer elements in array"},
        {"missing id", without("id"), "missing field `id`"},
        {"missing name", without("name"), "missing field `name`"},
        {"missing host", without("host"), "missing field `host`"},
        {"missing port", without("port"), "missing field `port`"},
        {"missing username", without("username"), "missing field `username`"},
        {"missing authMethod", without("authMethod"), "missing field `authMethod`"},
        {"key path may be absent", without("privateKeyPath"), ""},
        {"key path may be null", with("privateKeyPath", nullptr), ""},
        {"port 0 is read", with("port", 0), ""},
        {"port 65535", with("port", 65535), ""},
        {"port 65536", with("port", 65536), "invalid value: integer `65536`, expected u16"},
        {"port -1", with("port", -1), "invalid value: integer `-1`, expected u16"},
        {"port as text", with("port", "22"), "invalid type: string \"22\", expected u16"},
        {"host as number", with("host", 5), "invalid type: integer `5`, expected a string"},
        {"not an object", Json("c1"), "invalid type: string \"c1\", expected struct SshConnectionConfig"},
        {"method agent", with("authMethod", "agent"), ""},
        {"method password as object", with("authMethod", Json{{"password", nullptr}}), ""},
        {"method in capitals", with("authMethod", "Key"),
         "unknown variant `Key`, expected one of `key`, `password`, `agent`"},
        {"unknown method", with("authMethod", "kerberos"),
         "unknown variant `kerberos`, expected one of `key`, `password`, `agent`"},
        {"object with a value", with("authMethod", Json{{"agent", 1}}), "invalid type: integer `1`, expected unit"},
        {"object with two keys", with("authMethod", Json{{"agent", nullptr}, {"key", nullptr}}),
         "invalid value: map, expected map with a single key"},
        {"empty object", with("authMethod", Json::object()), "invalid value: map, expected map with a single key"},
        {"unknown object key", with("authMethod", Json{{"otp", nullptr}}),
         "unknown variant `otp`, expected one of `key`, `password`, `agent`"},
        {"method as number", with("authMethod", 1), "invalid type: integer `1`, expected string or map"},
        {"method as boolean", with("authMethod", true), "invalid type: boolean `true`, expected string or map"},
        {"method as array", with("authMethod", Json::array({"key"})), "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : cases) {
        auto r = decode<SshConnectionConfig>(c.input);
        if (c.error.empty()) EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error());
        else EXPECT_EQ(r ? std::string("<accepted>") : r.error(), c.error) << c.what;
    }
}

TEST(ConfigReading, ValuesLandInTheirFieldsFromBothForms) {
    auto o = decode<SshConnectionConfig>(full());
    ASSERT_TRUE(o);
    EXPECT_EQ(o->id, "c1");
    EXPECT_EQ(o->host, "example.org");
    EXPECT_EQ(o->port, 2222);
    EXPECT_EQ(o->auth_method, AuthMethod::Key);
    EXPECT_EQ(o->private_key_path, "~/.ssh/id_ed25519");
    // Combines the positional form with the object form of the method, so both alternatives are
    // read in one value.
    auto a = decode<SshConnectionConfig>(Json::array({"i", "n", "h", 7, "u", Json{{"password", nullptr}}, "/k"}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->username, "u");
    EXPECT_EQ(a->auth_method, AuthMethod::Password);
    EXPECT_EQ(a->private_key_path, "/k");
}

// The arguments reach the reader already parsed, and the parser keeps one value per key: the last.
TEST(ConfigReading, AKeyGivenTwiceReachesTheReaderOnceWithItsLastValue) {
    // The two ids differ, so the result tells which one survived: "b" is the later in the text.
    auto parsed = Json::parse(R"({"id":"a","name":"n","host":"h","port":22,"username":"u",
                                  "authMethod":"key","id":"b"})");
    auto r = decode<SshConnectionConfig>(parsed);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->id, "b");
}

// The dumped text is compared, not the parsed value, so the order of the keys is part of the
// check.
TEST(ConfigWriting, KeysInOrderAndAnAbsentKeyPathLeftOut) {
    SshConnectionConfig c{"c1", "Box", "h", 22, "u", AuthMethod::Agent, std::nullopt};
    EXPECT_EQ(Json(c).dump(), R"({"id":"c1","name":"Box","host":"h","port":22,"username":"u","authMethod":"agent"})");
    auto from_null = decode<SshConnectionConfig>(with("privateKeyPath", nullptr));
    auto from_absent = decode<SshConnectionConfig>(without("privateKeyPath"));
    ASSERT_TRUE(from_null && from_absent);
    // Null and absent both read as no key path, so they write the same text and a round trip turns
    // an explicit null into an absent key.
    EXPECT_EQ(Json(*from_null).dump(), Json(*from_absent).dump());
    EXPECT_FALSE(Json(*from_null).contains("privateKeyPath"));

    c.private_key_path = "/k";
    SshActiveConnection a{"c1", c, SshConnectionStatus::Connected, std::nullopt, std::nullopt};
    // The two kinds of optional field are written differently. An absent key path is left out of
    // the config, while remoteHome and connectedAt stay in the record as null, so a reader can
    // count on those keys being there.
    EXPECT_EQ(Json(a).dump(),
              R"({"id":"c1","config":{"id":"c1","name":"Box","host":"h","port":22,"username":"u","authMethod":"agent",)"
              R"("privateKeyPath":"/k"},"status":"connected","remoteHome":null,"connectedAt":null})");
    // Changes the same record in place to cover the other status name and the filled form of both
    // optional fields.
    a.status = SshConnectionStatus::Disconnected;
    a.remote_home = "/home/u";
    a.connected_at = 1700000000;
    auto j = Json(a);
    EXPECT_EQ(j["status"], "disconnected");
    EXPECT_EQ(j["remoteHome"], "/home/u");
    EXPECT_EQ(j["connectedAt"], 1700000000);
}

// Through the dispatcher, a malformed config is the dispatcher's argument error.
struct CommandArguments : SshTest {};

// The reader's message is wrapped with the names of the argument and the command. Each case
// expects that whole wrapped text, built by invalid().
TEST_F(CommandArguments, MalformedArgumentsAreTheDispatchersErrors) {
    EXPECT_EQ(err("ssh_connect", {{"config", with("port", 70000)}}),
              invalid("config", "ssh_connect", "invalid value: integer `70000`, expected u16"));
    // With no arguments at all, the error is about the missing key itself, so the reader's field
    // messages do not appear.
    EXPECT_EQ(err("ssh_test_connection", Json::object()),
              invalid("config", "ssh_test_connection", "command ssh_test_connection missing required key config"));
    EXPECT_EQ(err("ssh_disconnect", Json::object()),
              invalid("connectionId", "ssh_disconnect", "command ssh_disconnect missing required key connectionId"));
    EXPECT_EQ(err("ssh_connection_status", {{"connectionId", 5}}),
              invalid("connectionId", "ssh_connection_status", "invalid type: integer `5`, expected a string"));
    // The config is valid here, so the error has to name the password. That argument may be absent
    // or null, but a number is refused and not converted to text.
    EXPECT_EQ(err("ssh_connect", {{"config", full()}, {"password", 12}}),
              invalid("password", "ssh_connect", "invalid type: integer `12`, expected a string"));
}

}  // namespace
}  // namespace moriv::test
