// Command history: adding, recent distinct commands and search.
#include "db/ids.hpp"
#include "support.hpp"

using namespace moriv;
using moriv::test::DbTest;
using moriv::test::invalid;

namespace {

// Gives the tests two projects, because a history row must name an existing project, and keeps
// their ids in `a` and `b`. Rows go in through `add`, one command call with a chosen time, or
// through `bulk`, plain SQL; `search` and `commands` turn answers back into command texts whose
// order the tests compare.
struct History : DbTest {
    std::string a, b;
    void SetUp() override {
        DbTest::SetUp();
        a = new_project("/a");
        b = new_project("/b");
    }
    // Keys in `extra` are merged over the two basic ones, so a test can add optional fields such
    // as `exit_code` or replace a basic one.
    void add(const std::string& project, const std::string& command, std::int64_t ts, Json extra = Json::object()) {
        Json entry = {{"project_id", project}, {"command", command}};
        entry.update(extra);
        // An entry has no time field, so the row is stored first and stamped with `ts` afterwards.
        // MAX(id) finds it because ids grow with insertion; another insert between the two steps
        // would get the stamp instead.
        ok("db_add_history", {{"entry", entry}});
        // Times are whole seconds; tests set them so that order is certain.
        sql("UPDATE command_history SET timestamp = " + std::to_string(ts) +
            " WHERE id = (SELECT MAX(id) FROM command_history)");
    }
    // Many rows at once, bypassing the command for speed.
    void bulk(const std::string& project, int n, const std::string& prefix) {
        // One transaction spares a commit per row. The texts are pasted in unescaped, so `prefix`
        // must hold no single quote. Row i gets time 1000 + i, so 120 rows span 1000 to 1119.
        std::string s = "BEGIN;";
        for (int i = 0; i < n; ++i)
            s += "INSERT INTO command_history (project_id, command, timestamp) VALUES ('" + project + "', '" + prefix +
                 std::to_string(i) + "', " + std::to_string(1000 + i) + ");";
        sql(s + "COMMIT;");
    }
    // Keeps the order of the answer, so comparing the result with a vector also checks the
    // sorting.
    std::vector<std::string> commands(const Json& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e["command"]);
        return out;
    }
    std::vector<std::string> search(const std::string& q, std::optional<std::string> project = std::nullopt) {
        Json args = {{"query", q}};
        // Without a project the key is left out altogether, which searches across projects.
        if (project) args["projectId"] = *project;
        return commands(ok("db_search_history", args));
    }
};

TEST_F(History, AddedEntriesCarryTheirFieldsAndDatabaseIds) {
    // Lower bound for the timestamp, which the command sets by itself.
    std::int64_t before = db::now_seconds();
    ok("db_add_history", {{"entry", {{"project_id", a}, {"command", "ls -la"}}}});
    // The session has to exist before an entry names it, as `session_id` is a foreign key.
    ok("db_save_session", {{"session", {{"id", "term-0"}, {"project_id", a}, {"label", "t"}, {"sort_order", 0}}}});
    // The positional form lists project, session, command, cli name, exit code and duration. The
    // duration is 2^53 + 1, which a double would round to 9007199254740992, so it survives only if
    // it stays an integer all the way through.
    EXPECT_EQ(
        ok("db_add_history", {{"entry", Json::array({a, "term-0", "git status", "claude", -1, 9007199254740993LL})}}),
        nullptr);

    Json list = ok("db_search_history", {{"query", ""}});
    ASSERT_EQ(list.size(), 2u);
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so this also checks that the fields arrive in the
    // order of the record.
    for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "session_id", "command", "cli_name", "exit_code",
                                              "duration_ms", "timestamp"}));
    // Both rows can carry the same second, which leaves their order open, so they are told apart
    // by command.
    Json full = list[0]["command"] == "git status" ? list[0] : list[1];
    Json bare = list[0]["command"] == "git status" ? list[1] : list[0];
    EXPECT_EQ(full["session_id"], "term-0");
    EXPECT_EQ(full["cli_name"], "claude");
    EXPECT_EQ(full["exit_code"], -1);
    EXPECT_EQ(full["duration_ms"], 9007199254740993LL);
    for (const char* k : {"session_id", "cli_name", "exit_code", "duration_ms"}) EXPECT_TRUE(bare[k].is_null()) << k;
    EXPECT_TRUE(bare["id"].is_number_integer());
    EXPECT_GT(full["id"].get<std::int64_t>(), bare["id"].get<std::int64_t>());
    EXPECT_GE(bare["timestamp"].get<std::int64_t>(), before);
}

TEST_F(History, RecentGroupsByExactCommandNewestFirst) {
    // The three "npm test" rows, at 10, 30 and 15, form one group dated 30. "NPM TEST" differs in
    // case and stays a group of its own at 20, and "ls" is at 5, which gives the order 30, 20, 5.
    add(a, "npm test", 10, {{"exit_code", 1}});
    add(b, "npm test", 30, {{"exit_code", 0}, {"cli_name", "codex"}});
    add(a, "NPM TEST", 20);
    add(a, "ls", 5);
    add(a, "npm test", 15);

    Json all = ok("db_recent_history", {{"projectId", nullptr}, {"limit", nullptr}});
    EXPECT_EQ(commands(all), (std::vector<std::string>{"npm test", "NPM TEST", "ls"}));
    // The group's row is its latest use, in whichever project.
    EXPECT_EQ(all[0]["project_id"], b);
    EXPECT_EQ(all[0]["exit_code"], 0);
    EXPECT_EQ(all[0]["cli_name"], "codex");
    EXPECT_EQ(all[0]["timestamp"], 30);

    // With project `b` filtered out, the latest "npm test" is the one at 15, so it falls behind
    // "NPM TEST" at 20. The filter therefore works before the grouping.
    Json in_a = ok("db_recent_history", {{"projectId", a}});
    EXPECT_EQ(commands(in_a), (std::vector<std::string>{"NPM TEST", "npm test", "ls"}));
    EXPECT_EQ(in_a[1]["timestamp"], 15);
    EXPECT_EQ(commands(ok("db_recent_history", {{"projectId", a}, {"limit", 1}})),
              std::vector<std::string>{"NPM TEST"});
    // Zero is a real limit and gives an empty list; it does not fall back to the default as null
    // does.
    EXPECT_EQ(ok("db_recent_history", {{"limit", 0}}), Json::array());
    EXPECT_EQ(ok("db_recent_history", {{"projectId", "unknown"}}), Json::array());

    // Thirty new commands join the three groups, making 33. A call without a limit stops at 20,
    // while the largest limit that fits, 4294967295, lets the whole 33 through.
    bulk(a, 30, "cmd-");
    EXPECT_EQ(ok("db_recent_history").size(), 20u);
    EXPECT_EQ(ok("db_recent_history", {{"limit", 4294967295LL}}).size(), 33u);
}

TEST_F(History, SearchUsesLikeRulesWithTheQueryWildcards) {
    add(a, "git status", 1);
    add(a, "GIT STATUS", 2);
    add(a, "git stash", 3);
    add(b, "git status", 4);
    add(a, "grep -t x", 5);
    add(a, "échec", 6);
    add(a, "100% done", 7);
    add(a, "", 8);

    struct Case {
        std::string query;
        std::optional<std::string> project;
        std::vector<std::string> found;
    };
    // Answers run from newest to oldest. `%` and `_` in a query act as wildcards: "g%t" also finds
    // "grep -t x", and "_" needs one character, so the empty command is not found. LIKE folds case
    // for ASCII letters only, so "ÉCHEC" misses "échec".
    std::vector<Case> cases = {
        {"git status", std::nullopt, {"git status", "GIT STATUS", "git status"}},
        {"git status", a, {"GIT STATUS", "git status"}},
        {"Git Sta", a, {"git stash", "GIT STATUS", "git status"}},
        {"g%t", a, {"grep -t x", "git stash", "GIT STATUS", "git status"}},
        {"_", a, {"100% done", "échec", "grep -t x", "git stash", "GIT STATUS", "git status"}},
        {"ÉCHEC", a, {}},
        {"échec", a, {"échec"}},
        {"0% d", a, {"100% done"}},
        {"nothing like it", a, {}},
        {"git", "unknown", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.query, c.project), c.found) << c.query;
    // The empty query matches any text, so the empty command counts here too.
    EXPECT_EQ(search("", a).size(), 7u);
}

TEST_F(History, SearchAnswersTheNewestHundredAndRepeats) {
    bulk(a, 120, "same");
    // Equal texts show that search does not group: the hundred newest of 120 rows run from 1119
    // down to 1020, whereas the recent list folds them into one.
    sql("UPDATE command_history SET command = 'same'");
    Json found = ok("db_search_history", {{"query", "same"}});
    ASSERT_EQ(found.size(), 100u);
    EXPECT_EQ(found[0]["timestamp"], 1119);
    EXPECT_EQ(found[99]["timestamp"], 1020);
    EXPECT_EQ(ok("db_recent_history").size(), 1u);
}

TEST_F(History, OverlongPatternFailsOnlyWhenARowIsCompared) {
    // The query is wrapped in a `%` on both sides, so 49,999 characters make a pattern of 50,001
    // bytes, one past SQLite's default limit of 50,000.
    std::string q(49'999, 'x');
    // With no rows LIKE is not evaluated, so the same query that fails below gives an empty list
    // here.
    EXPECT_EQ(ok("db_search_history", {{"query", q}}), Json::array());
    add(a, "x", 1);
    EXPECT_EQ(err("db_search_history", {{"query", q}}), "Database error: LIKE or GLOB pattern too complex");
    // 49,998 characters plus the two `%` are exactly 50,000 bytes, which is still accepted; the
    // row "x" is just too short to match.
    EXPECT_EQ(ok("db_search_history", {{"query", std::string(49'998, 'x')}}), Json::array());
}

TEST_F(History, RefusedEntriesStoreNothing) {
    const std::string cmd = "db_add_history";
    struct Case {
        Json args;
        std::string error;
    };
    // The first two entries are well formed and are turned down by the database's foreign keys;
    // the others fail while the argument is read. The large numbers lie one past the range:
    // 2147483648 for i32 and 9223372036854775808 for i64.
    std::vector<Case> cases = {
        {{{"entry", {{"project_id", "nope"}, {"command", "ls"}}}}, "Database error: FOREIGN KEY constraint failed"},
        {{{"entry", {{"project_id", a}, {"session_id", "nope"}, {"command", "ls"}}}},
         "Database error: FOREIGN KEY constraint failed"},
        {{{"entry", {{"project_id", a}}}}, invalid("entry", cmd, "missing field `command`")},
        {{{"entry", {{"project_id", a}, {"command", "ls"}, {"exit_code", 2147483648LL}}}},
         invalid("entry", cmd, "invalid value: integer `2147483648`, expected i32")},
        {{{"entry", {{"project_id", a}, {"command", "ls"}, {"duration_ms", 1.5}}}},
         invalid("entry", cmd, "invalid type: floating point `1.5`, expected i64")},
        {{{"entry", {{"project_id", a}, {"command", "ls"}, {"duration_ms", 9223372036854775808ULL}}}},
         invalid("entry", cmd, "invalid value: integer `9223372036854775808`, expected i64")},
        {{{"entry", Json::array({a, nullptr, "ls", nullptr})}},
         invalid("entry", cmd, "invalid length 4, expected struct NewHistoryEntry with 6 elements")},
        {{{"entry", 5}}, invalid("entry", cmd, "invalid type: integer `5`, expected struct NewHistoryEntry")},
        {Json::object(), invalid("entry", cmd, "command db_add_history missing required key entry")},
    };
    for (const auto& c : cases) EXPECT_EQ(err(cmd, c.args), c.error) << c.args.dump();
    // Checked once after the whole loop, so a row left by any of the cases would show.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM command_history"), 0);

    const std::string recent = "db_recent_history";
    EXPECT_EQ(err(recent, {{"limit", -1}}), invalid("limit", recent, "invalid value: integer `-1`, expected u32"));
    EXPECT_EQ(err(recent, {{"limit", 4294967296LL}}),
              invalid("limit", recent, "invalid value: integer `4294967296`, expected u32"));
    // Both arguments are wrong, and the error names `projectId`, which fixes the order in which
    // they are read.
    EXPECT_EQ(err(recent, {{"projectId", 1}, {"limit", -1}}),
              invalid("projectId", recent, "invalid type: integer `1`, expected a string"));
    // An empty query is allowed, but a missing one is not.
    EXPECT_EQ(err("db_search_history", {{"projectId", a}}),
              invalid("query", "db_search_history", "command db_search_history missing required key query"));
}

}  // namespace
