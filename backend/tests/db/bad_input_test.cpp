// Hostile and odd values: stored and read back byte for byte, or refused, never harming other rows.
#include <limits>
#include <set>
#include <thread>

#include "support.hpp"

using namespace moriv;
using moriv::test::DbTest;
using moriv::test::invalid;

namespace {

std::vector<std::string> odd_texts() {
    // Each text is valid UTF-8. The one with an embedded NUL passes its length, 3 + 1 + 6 = 10,
    // because a plain literal would end at the NUL; the last is 1,048,576 characters long.
    return {
        "",
        "it's \"quoted\" `ticked`",
        "'); DROP TABLE projects; --",
        "x' OR '1'='1",
        "100% _done_ \\%\\_ [a-z]* ?1 ?2 :name @p $v",
        std::string("nul\0inside", 10),
        "\\ back\\\\slashes \\n not a newline",
        "line\nbreaks\r\nand\ttabs",
        "Привет, мир — ünïcödé",
        "emoji 👩‍💻🧑🏽‍🚀 and flags 🇩🇪",
        "e\u0301 combining, \u200B zero width, \u202E right-to-left",
        "\xEF\xBB\xBF bom first",
        "\xEF\xBF\xBF noncharacter U+FFFF and \xF4\x8F\xBF\xBF U+10FFFF",
        std::string(1 << 20, 'm'),
    };
}

using BadInput = DbTest;

}  // namespace

// Sends each text through settings, projects, chat messages, snippets, launch configurations and
// history, as a value and, with a suffix, as a key. The canary setting and project are there to
// show damage to rows that no step should touch.
TEST_F(BadInput, TextsRoundTripByteExactThroughEveryStore) {
    std::string project = new_project("/canary");
    ok("db_set_setting", {{"key", "canary"}, {"value", "untouched"}});
    const auto texts = odd_texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        SCOPED_TRACE("text #" + std::to_string(i));
        // Keeps keys and paths distinct while they still carry the hostile text: the third one
        // becomes "'); DROP TABLE projects; --#2".
        const std::string unique = t + "#" + std::to_string(i);

        ok("db_set_setting", {{"key", unique}, {"value", t}});
        EXPECT_EQ(ok("db_get_setting", {{"key", unique}}), t);

        Json p = ok("db_create_project", {{"name", t}, {"path", unique}});
        // The path already exists, so the stored project comes back and the name given here is not
        // used.
        Json again = ok("db_get_or_create_project", {{"name", "ignored"}, {"path", unique}});
        EXPECT_EQ(again["name"], t);
        EXPECT_EQ(again["path"], unique);
        ok("db_update_project", {{"id", p["id"]}, {"patch", {{"settings", t}}}});

        Json m =
            ok("db_save_chat_message",
               {{"message", {{"id", unique}, {"project_id", unique}, {"role", t}, {"content", t}, {"provider", t}}}});
        // Messages accept any text as their project, so filtering by this one isolates the single
        // message just saved.
        Json listed = ok("db_list_chat_messages", {{"projectId", unique}});
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0], m);
        EXPECT_EQ(listed[0]["content"], t);

        Json s =
            ok("db_create_snippet", {{"snippet", {{"title", t}, {"content", t}, {"cli_name", unique}, {"tags", t}}}});
        Json mine = ok("db_list_snippets", {{"cliName", unique}});
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0], s);

        // A launch configuration needs an existing project, so all of them share the canary's. The
        // list therefore grows with each pass and the new entry is looked up by id.
        Json lc = ok("db_create_launch_config",
                     {{"config", {{"cli_name", unique}, {"profile_name", t}, {"config", t}, {"project_id", project}}}});
        bool found = false;
        for (const auto& c : ok("db_list_launch_configs", {{"projectId", project}}))
            if (c["id"] == lc["id"]) found = (c == lc);
        EXPECT_TRUE(found);

        ok("db_add_history", {{"entry", {{"project_id", project}, {"command", unique}, {"cli_name", t}}}});
        // Entries added within one second would tie on their timestamp. Rising values, such as 102
        // and then 103, make the entry of this pass the newest, which is the one that limit 1 must
        // return.
        sql("UPDATE command_history SET timestamp = " + std::to_string(100 + i) +
            " WHERE id = (SELECT MAX(id) FROM command_history)");
        Json recent = ok("db_recent_history", {{"projectId", project}, {"limit", 1}});
        ASSERT_EQ(recent.size(), 1u);
        EXPECT_EQ(recent[0]["cli_name"], t);
    }
    // One setting for each text and the canary: 14 + 1 = 15. The project counts below add up the
    // same way.
    Json all = ok("db_get_all_settings");
    EXPECT_EQ(all.size(), texts.size() + 1);
    EXPECT_EQ(all["canary"], "untouched");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), static_cast<std::int64_t>(texts.size()) + 1);
    EXPECT_EQ(ok("db_list_projects").size(), texts.size() + 1);
    // The table is still in the schema, so the DROP TABLE text stayed plain data.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'projects'"), 1);
}

// The query is used as a LIKE pattern in which % and _ keep their special meaning, but a quote in
// it cannot end the pattern and add SQL.
TEST_F(BadInput, WildcardsInHistorySearchStayInsideThePattern) {
    std::string project = new_project("/p");
    for (const char* c : {"rm -rf ./build", "echo '%'", "a_b", "axb"})
        ok("db_add_history", {{"entry", {{"project_id", project}, {"command", c}}}});
    EXPECT_EQ(ok("db_search_history", {{"query", "' OR 1=1 --"}}), Json::array());
    // Matches all four commands, not just the one containing a percent sign.
    EXPECT_EQ(ok("db_search_history", {{"query", "%"}}).size(), 4u);
    // The underscore stands for any one character, so axb matches as well as a_b.
    EXPECT_EQ(ok("db_search_history", {{"query", "a_b"}}).size(), 2u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM command_history"), 4);
}

// sort_order must fit a signed 32-bit integer, while duration_ms takes the full 64-bit range.
// Values outside are refused, not wrapped or clamped.
TEST_F(BadInput, NumbersAtTheirLimits) {
    std::string project = new_project("/p");
    struct Case {
        Json sort_order;
        // Empty when the call must be refused.
        std::optional<std::int64_t> stored;
    };
    // Both ends of the range are accepted and the first value beyond each is refused, as are a
    // huge floating-point number and an integer above the signed 64-bit range.
    std::vector<Case> cases = {{2147483647, 2147483647},     {-2147483648LL, -2147483648LL},
                               {2147483648LL, std::nullopt}, {-2147483649LL, std::nullopt},
                               {1e300, std::nullopt},        {18446744073709551615ULL, std::nullopt}};
    int n = 0;
    for (const auto& c : cases) {
        std::string id = "t" + std::to_string(n++);
        auto a =
            call("db_save_session",
                 {{"session", {{"id", id}, {"project_id", project}, {"label", "l"}, {"sort_order", c.sort_order}}}});
        EXPECT_EQ(a.has_value(), c.stored.has_value()) << c.sort_order.dump();
        if (c.stored) {
            EXPECT_EQ(scalar("SELECT sort_order FROM terminal_sessions WHERE id = '" + id + "'"), *c.stored);
        }
    }
    // Only t0 and t1 were stored. The list is sorted by sort_order, so t1 with the lowest value
    // comes first.
    Json list = ok("db_list_sessions", {{"projectId", project}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["sort_order"], -2147483648LL);
    EXPECT_EQ(list[1]["sort_order"], 2147483647);

    // The command holds the duration as text, so each entry below can be checked against itself
    // whatever order the search returns.
    for (Json v : {Json(9223372036854775807LL), Json(std::numeric_limits<std::int64_t>::min())})
        ok("db_add_history",
           {{"entry",
             {{"project_id", project}, {"command", v.dump()}, {"exit_code", -2147483648LL}, {"duration_ms", v}}}});
    for (const auto& e : ok("db_search_history", {{"query", ""}})) {
        EXPECT_EQ(e["duration_ms"].dump(), e["command"].get<std::string>());
        EXPECT_EQ(e["exit_code"], -2147483648LL);
    }
    // Even the lowest possible limit is accepted and gives an empty list for a project without
    // messages.
    EXPECT_EQ(ok("db_list_chat_messages", {{"projectId", "p"}, {"limit", std::numeric_limits<std::int64_t>::min()}}),
              Json::array());
}

// Plants values through plain SQL that the commands would not write, and expects an error naming
// the column rather than altered text.
TEST_F(BadInput, RowsWrittenByOthersThatDoNotFitAreReportedNotSent) {
    ok("db_set_setting", {{"key", "good"}, {"value", "v"}});
    // The cast keeps the bytes but labels them as text. C3 opens a two-byte sequence and 28 cannot
    // continue it, so reading fails on the encoding and not on the type.
    sql("INSERT INTO settings VALUES ('bad', CAST(X'C328FF' AS TEXT), 1)");
    EXPECT_EQ(err("db_get_setting", {{"key", "bad"}}), "Database error: Invalid UTF-8 text at index: 0, name: value");
    // The index is the column's position in each query, hence 1 here and 0 above. A single bad row
    // fails the whole list.
    EXPECT_EQ(err("db_get_all_settings"), "Database error: Invalid UTF-8 text at index: 1, name: value");
    // SQLite does not convert a blob stored in a text column, so this time the type is what gets
    // reported.
    sql("UPDATE settings SET value = X'00' WHERE key = 'bad'");
    EXPECT_EQ(err("db_get_setting", {{"key", "bad"}}),
              "Database error: Invalid column type Blob at index: 0, name: value");
    EXPECT_EQ(ok("db_get_setting", {{"key", "good"}}), "v");
}

// Eight threads ask for the same new path. One row may be inserted, and each call must count as
// one opening.
TEST_F(BadInput, ConcurrentGetOrCreateInsertsOnce) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each callback writes its own element without a lock and
    // nothing reallocates. Reading after the joins relies on the callback having run before
    // dispatch returns.
    std::vector<Answer> answers(kThreads);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            registry->dispatch("db_get_or_create_project", Json{{"name", "n"}, {"path", "/same"}},
                               [&, i](Answer a) { answers[i] = std::move(a); });
        });
    for (auto& t : threads) t.join();
    std::set<std::string> ids;
    std::set<std::int64_t> counts;
    for (const auto& a : answers) {
        ASSERT_TRUE(a.has_value()) << a.error();
        ids.insert((*a)["id"]);
        counts.insert((*a)["open_count"].get<std::int64_t>());
    }
    EXPECT_EQ(ids.size(), 1u);
    // Eight different counts with 8 as the highest mean that each caller saw its own step from 1
    // to 8 and no increment was lost.
    EXPECT_EQ(counts.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(*counts.rbegin(), kThreads);
    EXPECT_EQ(scalar("SELECT open_count FROM projects"), kThreads);
}
