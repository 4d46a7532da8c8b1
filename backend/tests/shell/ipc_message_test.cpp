#include <gtest/gtest.h>

#include "lib/decode.hpp"
#include "shell/ipc_message.hpp"

using moriv::Bytes;
using moriv::Json;
using moriv::shell::parse_ipc_message;

TEST(IpcMessage, WellFormedCalls) {
    auto m = parse_ipc_message(R"({"key":"k","cmd":"read_file","args":{"path":"/x"}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->key, "k");
    EXPECT_EQ(m->cmd, "read_file");
    EXPECT_EQ(std::get<Json>(m->payload), Json({{"path", "/x"}}));

    auto none = parse_ipc_message(R"({"key":"k","cmd":"stop_watching"})");
    ASSERT_TRUE(none);
    EXPECT_EQ(std::get<Json>(none->payload), Json::object());

    auto bytes = parse_ipc_message(R"({"key":"k","cmd":"x","bytes":[0,255,7]})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<Bytes>(bytes->payload), (Bytes{0, 255, 7}));

    // A non-object argument is passed on; the dispatcher answers it per key.
    auto arr = parse_ipc_message(R"({"key":"k","cmd":"x","args":[1]})");
    ASSERT_TRUE(arr);
    EXPECT_TRUE(std::get<Json>(arr->payload).is_array());
}

TEST(IpcMessage, MalformedTextIsRefusedNotThrown) {
    for (const char* text : {"", "null", "[]", "{", "{\"cmd\":5}", "{\"key\":\"k\"}",
                             "{\"cmd\":\"x\",\"bytes\":[\"a\"]}", "{\"cmd\":\"x\",\"bytes\":[256]}",
                             "{\"cmd\":\"x\",\"bytes\":[-1]}", "{\"cmd\":\"x\",\"bytes\":{}}", "\xff\xfe"}) {
        auto m = parse_ipc_message(text);
        EXPECT_FALSE(m) << text;
    }
    // A key of the wrong type is no key: the call is dropped later as a key mismatch.
    auto m = parse_ipc_message(R"({"key":1,"cmd":"x"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->key, "");
}

TEST(IpcMessage, DeepNestingIsRefused) {
    std::string deep = R"({"key":"k","cmd":"x","args":{"a":)" + std::string(300, '[') + std::string(300, ']') + "}}";
    EXPECT_FALSE(parse_ipc_message(deep));
    std::string shallow = R"({"key":"k","cmd":"x","args":{"a":)" + std::string(100, '[') + std::string(100, ']') + "}}";
    EXPECT_TRUE(parse_ipc_message(shallow));
    // Brackets inside strings do not count.
    std::string quoted = R"({"key":"k","cmd":"x","args":{"a":")" + std::string(300, '[') + "\\\"\"}}";
    EXPECT_TRUE(parse_ipc_message(quoted));
}

// The page's JSON.stringify writes a lone UTF-16 surrogate (editor text can hold one) as a bare
// \uXXXX escape; the call still goes through, with U+FFFD in its place.
TEST(IpcMessage, LoneSurrogatesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* content;  // the JSON text of the string, without quotes
        std::string want;
    };
    const Case cases[] = {
        {R"(a\ud800b)", "a" + fffd + "b"},
        {R"(\uDBFF)", fffd},
        {R"(x\udc00)", "x" + fffd},
        {R"(\ud800\ud800)", fffd + fffd},
        {R"(\udc00\ud800)", fffd + fffd},
        {R"(\ud800\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
        {R"(\ud800\u0041)", fffd + "A"},
        {R"(\ud800\n)", fffd + "\n"},
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\\ud800)", "\\ud800"},
        {R"(\\\ud800)", "\\" + fffd},
        {R"(\u00e9)", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string text = std::string(R"({"key":"k","cmd":"write_file","args":{"content":")") + c.content + "\"}}";
        auto m = parse_ipc_message(text);
        ASSERT_TRUE(m) << text;
        EXPECT_EQ(std::get<Json>(m->payload)["content"].get<std::string>(), c.want) << text;
    }
    // In the key, the name and object keys too.
    auto m = parse_ipc_message(R"({"key":"k\ud800","cmd":"x\udfff","args":{"\ud800":1}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->key, "k" + fffd);
    EXPECT_EQ(m->cmd, "x" + fffd);
    EXPECT_TRUE(std::get<Json>(m->payload).contains(fffd));
    // Escapes that are not surrogates at all stay refused.
    for (const char* bad : {R"({"cmd":"x","args":"\ud8"})", R"({"cmd":"x","args":"\uzzzz"})", R"({"cmd":"x\ud800)"})
        EXPECT_FALSE(parse_ipc_message(bad)) << bad;
}

// A repeated key is kept, as an entry of its own, only in an object given as one argument, where a
// record's decoder refuses it; everywhere else the last one counts, as the JSON reader has it.
TEST(IpcMessage, RepeatedKeysStayOnlyInArgumentObjects) {
    auto m = parse_ipc_message(
        R"({"key":"k","cmd":"a","cmd":"b","args":{"n":1,"n":2,)"
        R"("rec":{"f":1,"g":0,"f":2,"inner":{"z":1,"z":2}},"list":[{"y":1,"y":2}],"rec":{"f":3,"f":4}}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->cmd, "b");
    const Json& args = std::get<Json>(m->payload);
    EXPECT_EQ(args.dump(), R"({"n":2,"rec":{"f":3,"f":4},"list":[{"y":2}]})");

    auto first = parse_ipc_message(R"({"cmd":"x","args":{"rec":{"f":1,"g":0,"f":2,"inner":{"z":1,"z":2}}}})");
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<Json>(first->payload)["rec"].dump(), R"({"f":1,"g":0,"f":2,"inner":{"z":2}})");
    // An argument taken as plain JSON comes out as the reader would have made it.
    EXPECT_EQ(moriv::decode<Json>(std::get<Json>(first->payload)["rec"])->dump(), R"({"f":2,"g":0,"inner":{"z":2}})");

    // Arguments given as an array, and the bytes body, are read as before.
    auto arr = parse_ipc_message(R"({"cmd":"x","args":[{"f":1,"f":2}]})");
    ASSERT_TRUE(arr);
    EXPECT_EQ(std::get<Json>(arr->payload).dump(), R"([{"f":2}])");
    auto bytes = parse_ipc_message(R"({"cmd":"x","bytes":[1],"bytes":[2,3]})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<Bytes>(bytes->payload), (Bytes{2, 3}));
}
