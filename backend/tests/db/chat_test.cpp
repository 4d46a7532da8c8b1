// The chat-message cache.
#include "db/ids.hpp"
#include "support.hpp"

using namespace moriv;
using moriv::test::DbTest;
using moriv::test::invalid;

namespace {

// save goes through the command and gets the current time, while bulk writes rows directly with
// times the test controls.
struct Chat : DbTest {
    Json save(const std::string& id, const std::string& project, const std::string& role = "user",
              const std::string& content = "hi") {
        return ok(
            "db_save_chat_message",
            {{"message",
              {{"id", id}, {"project_id", project}, {"role", role}, {"content", content}, {"provider", "mentor"}}}});
    }
    // Message i gets created_at 1000 + i, so a higher number is newer. Ids must be unique across
    // projects: p gets m0, m1 and so on, while q gets q-m0, q-m1. The values are positional and
    // follow the table's column order; one transaction covers all rows.
    void bulk(const std::string& project, int n) {
        std::string s = "BEGIN;";
        for (int i = 0; i < n; ++i)
            s += "INSERT INTO chat_messages VALUES ('" + (project == "p" ? std::string("m") : project + "-m") +
                 std::to_string(i) + "', '" + project + "', 'user', 'c', 'mentor', " + std::to_string(1000 + i) + ");";
        sql(s + "COMMIT;");
    }
    // Keeps the order of the answer, which is what the callers compare.
    std::vector<std::string> ids(Json args) {
        std::vector<std::string> out;
        for (const auto& m : ok("db_list_chat_messages", std::move(args))) out.push_back(m["id"]);
        return out;
    }
};

TEST_F(Chat, SaveAnswersTheStoredMessage) {
    EXPECT_EQ(ok("db_list_chat_messages", {{"projectId", "p"}}), Json::array());
    // Clearing a project without messages is no error and counts 0.
    EXPECT_EQ(ok("db_clear_chat", {{"projectId", "p"}}), 0);

    // Taken before the save, because created_at has whole seconds and may equal it.
    std::int64_t before = db::now_seconds();
    Json m = save("id-1", "any project at all", "assistant", "**markdown**");
    // The fields must come in this order, which works only because Json keeps insertion order
    // instead of sorting its keys.
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "role", "content", "provider", "created_at"}));
    EXPECT_EQ(m["role"], "assistant");
    EXPECT_EQ(m["content"], "**markdown**");
    EXPECT_GE(m["created_at"].get<std::int64_t>(), before);
    EXPECT_EQ(ok("db_list_chat_messages", {{"projectId", "any project at all"}}), Json::array({m}));

    // A message may also come as an array, its values assigned by position: id, project_id, role,
    // content, provider.
    Json arr = ok("db_save_chat_message", {{"message", Json::array({"id-2", "p", "", "", ""})}});
    EXPECT_EQ(arr["role"], "");
    EXPECT_EQ(ok("db_list_chat_messages", {{"projectId", "p"}})[0], arr);
}

// The limit picks the newest messages, and the answer then lists them oldest first. Without a
// limit, or with null, it is 200.
TEST_F(Chat, ListAnswersTheNewestMessagesOldestFirst) {
    bulk("p", 250);
    bulk("q", 3);
    std::vector<std::string> expected;
    // With 250 messages the newest 200 are m50 to m249; the rows of q must not use up any of the
    // limit.
    for (int i = 50; i < 250; ++i) expected.push_back("m" + std::to_string(i));
    EXPECT_EQ(ids({{"projectId", "p"}}), expected);
    EXPECT_EQ(ids({{"projectId", "p"}, {"limit", nullptr}}), expected);
    EXPECT_EQ(ids({{"projectId", "p"}, {"limit", 2}}), (std::vector<std::string>{"m248", "m249"}));
    EXPECT_EQ(ids({{"projectId", "p"}, {"limit", 0}}), std::vector<std::string>{});
    // A negative limit means no limit, as in SQLite, so m0 is included again.
    EXPECT_EQ(ids({{"projectId", "p"}, {"limit", -1}}).size(), 250u);
    EXPECT_EQ(ids({{"projectId", "p"}, {"limit", 9223372036854775807LL}}).size(), 250u);
    EXPECT_EQ(ids({{"projectId", "p"}, {"limit", -1}}).front(), "m0");
}

TEST_F(Chat, MessagesOfOneSecondKeepTheirInsertionOrder) {
    for (const char* id : {"z-question", "a-answer", "m-question", "b-answer"}) save(id, "p");
    // With equal times only the insertion order can decide. The ids are chosen so that sorting by
    // id would put a-answer first and fail the test.
    sql("UPDATE chat_messages SET created_at = 500");
    EXPECT_EQ(ids({{"projectId", "p"}}),
              (std::vector<std::string>{"z-question", "a-answer", "m-question", "b-answer"}));
    // The limit must break ties the same way: the first message inserted is the one dropped.
    EXPECT_EQ(ids({{"projectId", "p"}, {"limit", 3}}),
              (std::vector<std::string>{"a-answer", "m-question", "b-answer"}));
}

// A refused save must leave the table as it was, so one message is stored first and is still the
// only one at the end.
TEST_F(Chat, RepeatedIdsAndBadRecordsAreRefused) {
    Json first = save("same", "p", "user", "first");
    const std::string dup = "Database error: UNIQUE constraint failed: chat_messages.id";
    const std::string cmd = "db_save_chat_message";
    EXPECT_EQ(
        err(cmd,
            {{"message",
              {{"id", "same"}, {"project_id", "p"}, {"role", "user"}, {"content", "second"}, {"provider", "mentor"}}}}),
        dup);
    // The id is unique over the whole table, so another project does not make it free.
    EXPECT_EQ(
        err(cmd,
            {{"message",
              {{"id", "same"}, {"project_id", "other"}, {"role", "user"}, {"content", "x"}, {"provider", "mentor"}}}}),
        dup);
    EXPECT_EQ(ok("db_list_chat_messages", {{"projectId", "p"}}), Json::array({first}));

    struct Case {
        Json args;
        // key is the argument that the error must name.
        std::string key, error;
    };
    // Covers a field in the wrong spelling, which counts as missing, a null where text is
    // required, arrays one value too short and one too long, and a value that is neither object
    // nor array.
    std::vector<Case> cases = {
        {{{"message", {{"id", "x"}, {"projectId", "p"}, {"role", "user"}, {"content", "c"}, {"provider", "m"}}}},
         "message",
         "missing field `project_id`"},
        {{{"message", {{"id", "x"}, {"project_id", "p"}, {"role", nullptr}, {"content", "c"}, {"provider", "m"}}}},
         "message",
         "invalid type: null, expected a string"},
        {{{"message", Json::array({"x", "p", "user", "c"})}},
         "message",
         "invalid length 4, expected struct NewChatMessage with 5 elements"},
        {{{"message", Json::array({"x", "p", "user", "c", "m", "extra"})}},
         "message",
         "invalid length 6, expected fewer elements in array"},
        {{{"message", true}}, "message", "invalid type: boolean `true`, expected struct NewChatMessage"},
    };
    for (const auto& c : cases) EXPECT_EQ(err(cmd, c.args), invalid(c.key, cmd, c.error)) << c.args.dump();

    // The limit must be a signed 64-bit integer. Fractions and numeric strings are not converted,
    // and 9223372036854775808 is one more than the maximum.
    const std::string list = "db_list_chat_messages";
    EXPECT_EQ(err(list, {{"projectId", "p"}, {"limit", 1.5}}),
              invalid("limit", list, "invalid type: floating point `1.5`, expected i64"));
    EXPECT_EQ(err(list, {{"projectId", "p"}, {"limit", "10"}}),
              invalid("limit", list, "invalid type: string \"10\", expected i64"));
    EXPECT_EQ(err(list, {{"projectId", "p"}, {"limit", 9223372036854775808ULL}}),
              invalid("limit", list, "invalid value: integer `9223372036854775808`, expected i64"));
    EXPECT_EQ(err(list, {{"limit", 5}}),
              invalid("projectId", list, "command db_list_chat_messages missing required key projectId"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chat_messages"), 1);
}

TEST_F(Chat, ClearRemovesOneProjectAndCounts) {
    bulk("p", 7);
    save("other", "q");
    Json n = ok("db_clear_chat", {{"projectId", "p"}});
    // The answer is a bare number, the count of removed messages, so a second clear gives 0.
    EXPECT_TRUE(n.is_number_integer());
    EXPECT_EQ(n, 7);
    EXPECT_EQ(ok("db_clear_chat", {{"projectId", "p"}}), 0);
    EXPECT_EQ(ids({{"projectId", "q"}}), std::vector<std::string>{"other"});
}

}  // namespace
