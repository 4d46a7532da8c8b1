/*
 * Checks how record structs are written to JSON, read back from it and described in a command
 * registry's listing. Three small structs with different options go through Json(...).dump() and
 * decode, which yields either the value or an error text that is compared word for word. The last
 * test puts two of them in a command's signature and compares the listing derived from it. The
 * expected texts are exact, so renaming or reordering a field, or changing a record option, has to
 * be matched in them.
 */
#include <gtest/gtest.h>

#include "lib/command.hpp"
#include "lib/record.hpp"

namespace moriv::record_test {

struct Inner {
    std::string path;
    std::optional<std::int64_t> size;
};
// With Omit an empty size leaves its key out altogether: {"/b", std::nullopt} becomes
// {"path":"/b"}. The other two records do not set it, and there an empty optional is written as
// null.
MORIV_RECORD(Inner, (path, size), .absent = Absent::Omit)

inline constexpr KeyRename kSampleKeys[] = {{"label_text", "name"}};

struct Sample {
    std::string label_text;
    std::uint16_t local_port = 0;
    std::optional<bool> auto_start;
    std::vector<Inner> entries;
};
// The rename wins over the camel-case rule, so label_text becomes name while local_port becomes
// localPort. The order of this list is also the order of the written keys and of the elements when
// the record is read from an array.
MORIV_RECORD(Sample, (label_text, local_port, auto_start, entries), .keys = Keys::Camel, .renames = kSampleKeys,
             .positional = true)

struct Plain {
    std::string project_id;
    std::optional<std::string> cwd;
};
MORIV_RECORD(Plain, (project_id, cwd))

}  // namespace moriv::record_test

using namespace moriv;
using namespace moriv::record_test;

TEST(Record, WritesKeysInDeclarationOrderWithItsRuleForAbsentOptionals) {
    Sample s{"web", 8080, std::nullopt, {{"/a", 3}, {"/b", std::nullopt}}};
    EXPECT_EQ(Json(s).dump(),
              R"({"name":"web","localPort":8080,"autoStart":null,"entries":[{"path":"/a","size":3},{"path":"/b"}]})");
    EXPECT_EQ(Json(Plain{"p1", "/w"}).dump(), R"({"project_id":"p1","cwd":"/w"})");
}

TEST(Record, DecodesWithTheReaderRules) {
    struct Case {
        const char* json;
        const char* error;  // empty: decodes
    };
    // A wrong value is reported ahead of a missing field: the third row lacks name too, yet the
    // error is about autoStart. 70000 fails because u16 ends at 65535. The array form needs all
    // four elements, even the optional one, which is given as null.
    const Case cases[] = {
        {R"({"localPort": 1, "name": "x", "entries": []})", ""},
        {R"({"name": "x", "localPort": 1, "autoStart": null, "entries": [], "other": 5})", ""},
        {R"({"entries": [], "autoStart": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"entries": []})", "missing field `name`"},
        {R"({"name": "x", "entries": []})", "missing field `localPort`"},
        {R"({"name": "x", "localPort": 70000, "entries": []})", "invalid value: integer `70000`, expected u16"},
        {R"({"name": "x", "localPort": 1, "entries": [{"size": 1}]})", "missing field `path`"},
        {R"(["x", 1, true, []])", ""},
        {R"(["x", 1])", "invalid length 2, expected struct Sample with 4 elements"},
        {R"(["x", 1, null, [], 5])", "invalid length 5, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample"},
    };
    for (const auto& c : cases) {
        auto d = decode<Sample>(Json::parse(c.json));
        if (*c.error == 0) EXPECT_TRUE(d.has_value()) << c.json << ": " << (d ? "" : d.error());
        else EXPECT_EQ(d ? std::string("decoded") : d.error(), c.error) << c.json;
    }
    // A key given twice, as the page's message reader keeps it.
    Json twice = Json::parse(R"({"name": "x", "localPort": 1, "entries": []})");
    // Pushing into the object's underlying container really adds a second entry; assigning through
    // operator[] would only overwrite the first.
    twice.get_ptr<Json::object_t*>()->push_back({"name", "y"});
    auto d = decode<Sample>(twice);
    EXPECT_EQ(d ? std::string("decoded") : d.error(), "duplicate field `name`");

    auto back = decode<Sample>(Json(Sample{"web", 1, true, {{"/a", std::nullopt}}}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->label_text, "web");
    EXPECT_EQ(back->auto_start, std::optional<bool>(true));
    ASSERT_EQ(back->entries.size(), 1u);
    EXPECT_EQ(back->entries[0].path, "/a");
    // Only positional records take an array.
    auto plain = decode<Plain>(Json::parse(R"(["p", null])"));
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), "invalid type: sequence, expected struct Plain");
}

namespace {
// Only the signature matters here, since the argument names and types are read from the Arg
// parameters.
Result<std::vector<Sample>> list_samples(Arg<"filter", std::optional<Plain>>, Arg<"limit", std::uint32_t>) {
    return std::vector<Sample>{};
}
}  // namespace

TEST(Record, TheCommandListNamesArgumentAnswerAndRecordTypes) {
    CommandRegistry reg(std::make_shared<StateRegistry>(), AppHandle{}, inline_executors());
    reg.add("list_samples", Runs::Command, &list_samples);
    reg.add("nothing", Runs::Command, []() -> Result<void> { return {}; });
    Json d = reg.describe();
    EXPECT_EQ(d[0]["name"], "list_samples");
    EXPECT_EQ(d[0]["keys"], Json::parse(R"(["filter","limit"])"));
    EXPECT_EQ(d[0]["args"].dump(), R"({"filter":{"optional":{"record":"Plain"}},"limit":"u32"})");
    EXPECT_EQ(d[0]["answer"].dump(), R"({"array":{"record":"Sample"}})");
    // Inner appears although it is reached only through Sample's entries. The records come in
    // alphabetical order, not in that of the signature, and their fields carry the renamed JSON
    // keys.
    EXPECT_EQ(d[0]["records"].dump(),
              R"([{"name":"Inner","absent":"omit","fields":[{"key":"path","type":"string","optional":false},)"
              R"({"key":"size","type":"i64","optional":true}]},)"
              R"({"name":"Plain","absent":"null","fields":[{"key":"project_id","type":"string","optional":false},)"
              R"({"key":"cwd","type":"string","optional":true}]},)"
              R"({"name":"Sample","absent":"null","fields":[{"key":"name","type":"string","optional":false},)"
              R"({"key":"localPort","type":"u16","optional":false},{"key":"autoStart","type":"bool","optional":true},)"
              R"({"key":"entries","type":{"array":{"record":"Inner"}},"optional":false}]}])");
    // A command without an answer is described by the string "null", not by a JSON null.
    EXPECT_EQ(d[1]["answer"], "null");
    EXPECT_EQ(d[1]["records"], Json::array());
}
