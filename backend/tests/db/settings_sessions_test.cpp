// The settings store and the saved terminal tabs.
#include "db/ids.hpp"
#include "support.hpp"

using namespace moriv;
using moriv::test::DbTest;
using moriv::test::invalid;
using moriv::test::keys_of;

namespace {

using Settings = DbTest;

// Every test here needs a project, since a session row must name an existing one. The base SetUp
// has to run first: new_project goes through a command, and that needs the open database and the
// registered commands.
struct Sessions : DbTest {
    std::string project;
    void SetUp() override {
        DbTest::SetUp();
        project = new_project("/proj");
    }
    Json save(Json session) { return ok("db_save_session", {{"session", std::move(session)}}); }
    // Ids come back in the order the command lists them, so comparing the result with a vector
    // checks the sort order as well as which sessions are open.
    std::vector<std::string> listed(const std::string& project_id) {
        std::vector<std::string> ids;
        for (const auto& s : ok("db_list_sessions", {{"projectId", project_id}})) ids.push_back(s["id"]);
        return ids;
    }
};

}  // namespace

TEST_F(Settings, GetSetAndAll) {
    EXPECT_EQ(ok("db_get_all_settings"), Json::object());
    // A key that was never written reads as null and is not an error.
    EXPECT_EQ(ok("db_get_setting", {{"key", "shell"}}), nullptr);

    EXPECT_EQ(ok("db_set_setting", {{"key", "shell"}, {"value", ""}}), nullptr);
    EXPECT_EQ(ok("db_get_setting", {{"key", "shell"}}), "");

    // Ageing the row to 1 lets the later check prove that an overwrite refreshes updated_at,
    // without waiting for the clock to move on.
    sql("UPDATE settings SET updated_at = 1");
    // The quotes are part of the value. The store hands back the same text and does not parse it
    // as JSON.
    ok("db_set_setting", {{"key", "shell"}, {"value", "\"/bin/zsh\""}});
    EXPECT_EQ(ok("db_get_setting", {{"key", "shell"}}), "\"/bin/zsh\"");
    // One row means the second write to the same key replaced the first instead of adding to it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings"), 1);
    EXPECT_GT(scalar("SELECT updated_at FROM settings"), 1);

    // Keys are case-sensitive: "Shell" and "shell" are two settings with their own values, and
    // "SHELL" matches neither.
    ok("db_set_setting", {{"key", "Shell"}, {"value", "other"}});
    ok("db_set_setting", {{"key", "fontSize"}, {"value", "13"}});
    EXPECT_EQ(ok("db_get_all_settings"), (Json{{"Shell", "other"}, {"fontSize", "13"}, {"shell", "\"/bin/zsh\""}}));
    EXPECT_EQ(ok("db_get_setting", {{"key", "SHELL"}}), nullptr);

    EXPECT_EQ(err("db_set_setting", {{"key", "k"}}),
              invalid("value", "db_set_setting", "command db_set_setting missing required key value"));
    // A number is refused, not turned into text.
    EXPECT_EQ(err("db_set_setting", {{"key", "k"}, {"value", 13}}),
              invalid("value", "db_set_setting", "invalid type: integer `13`, expected a string"));
    // Both arguments are bad here, and the error names key: the check stops at the first failure.
    EXPECT_EQ(err("db_set_setting", {{"key", nullptr}, {"value", 13}}),
              invalid("key", "db_set_setting", "invalid type: null, expected a string"));
}

TEST_F(Sessions, SaveListAndClose) {
    EXPECT_EQ(ok("db_list_sessions", {{"projectId", project}}), Json::array());
    // An unknown project gives an empty list, the same answer as a project without sessions.
    EXPECT_EQ(ok("db_list_sessions", {{"projectId", "unknown"}}), Json::array());

    // Taken before the first save, as a lower bound for created_at and closed_at. The clock counts
    // whole seconds, so a row may carry this very value and the checks use "at least".
    std::int64_t before = db::now_seconds();
    // command and cwd are left out on purpose; both must read back as null further down.
    EXPECT_EQ(save({{"id", "term-0"}, {"project_id", project}, {"label", "Shell"}, {"sort_order", 1}}), nullptr);
    save({{"id", "term-1"},
          {"project_id", project},
          {"label", "Claude"},
          {"command", "claude"},
          {"cwd", "/proj"},
          {"sort_order", 0}});
    // An explicit null command is accepted just like a missing one, and a negative sort_order is
    // valid and sorts before 0.
    save({{"id", "term-2"}, {"project_id", project}, {"label", "Neg"}, {"command", nullptr}, {"sort_order", -3}});
    // A session may also come as an array, with the fields by position: id, project_id, label,
    // command, cwd, sort_order.
    save(Json::array({"ssh-term-0", project, "Remote", nullptr, "/srv", 0}));

    Json list = ok("db_list_sessions", {{"projectId", project}});
    ASSERT_EQ(list.size(), 4u);
    // The sort orders are -3, 0, 0 and 1, so only the first and last places are certain here.
    // term-1 and ssh-term-0 tie at 0.
    EXPECT_EQ(list[0]["id"], "term-2");
    EXPECT_EQ(list[3]["id"], "term-0");
    for (const auto& s : list) {
        // The key order is compared too, not just the set of names.
        EXPECT_EQ(keys_of(s), (std::vector<std::string>{"id", "project_id", "label", "command", "cwd", "sort_order",
                                                        "created_at", "closed_at", "is_active"}));
        EXPECT_EQ(s["is_active"], true);
        EXPECT_TRUE(s["closed_at"].is_null());
        EXPECT_GE(s["created_at"].get<std::int64_t>(), before);
    }
    EXPECT_EQ(list[3]["command"], nullptr);
    EXPECT_EQ(list[3]["cwd"], nullptr);
    EXPECT_EQ(list[3]["sort_order"], 1);
    // Picked by id because the two rows with sort_order 0 may stand in either place.
    Json claude = list[1]["id"] == "term-1" ? list[1] : list[2];
    EXPECT_EQ(claude["command"], "claude");
    EXPECT_EQ(claude["cwd"], "/proj");

    // Closing takes the session out of the list but keeps its row, which the direct queries below
    // still find.
    EXPECT_EQ(ok("db_close_session", {{"id", "term-1"}}), nullptr);
    EXPECT_EQ(listed(project), (std::vector<std::string>{"term-2", "ssh-term-0", "term-0"}));
    // Closing an id that does not exist succeeds quietly.
    EXPECT_EQ(ok("db_close_session", {{"id", "no-such"}}), nullptr);

    // Closing again moves closed_at; closing all leaves closed rows alone.
    sql("UPDATE terminal_sessions SET closed_at = 5 WHERE id = 'term-1'");
    ok("db_close_session", {{"id", "term-1"}});
    EXPECT_GE(scalar("SELECT closed_at FROM terminal_sessions WHERE id = 'term-1'"), before);
    // Back to 5, a time no real close could write, so that a change made by closing all would
    // show.
    sql("UPDATE terminal_sessions SET closed_at = 5 WHERE id = 'term-1'");
    EXPECT_EQ(ok("db_close_all_sessions", {{"projectId", project}}), nullptr);
    EXPECT_EQ(listed(project), std::vector<std::string>{});
    EXPECT_EQ(scalar("SELECT closed_at FROM terminal_sessions WHERE id = 'term-1'"), 5);
    // The three are term-0, term-2 and ssh-term-0, closed just now; term-1 still holds 5 and is
    // not counted.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM terminal_sessions WHERE closed_at >= " + std::to_string(before)), 3);
    // Nothing is open any more, and closing all still succeeds, as it does for an unknown project.
    EXPECT_EQ(ok("db_close_all_sessions", {{"projectId", project}}), nullptr);
    EXPECT_EQ(ok("db_close_all_sessions", {{"projectId", "unknown"}}), nullptr);

    // A closed row saved again is open again, with a fresh time and no closing time.
    save({{"id", "term-0"}, {"project_id", project}, {"label", "Again"}, {"sort_order", 0}});
    Json again = ok("db_list_sessions", {{"projectId", project}});
    // Only the saved session reopens; the other three stay closed.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["label"], "Again");
    EXPECT_TRUE(again[0]["closed_at"].is_null());
}

TEST_F(Sessions, SavingAnExistingIdReplacesTheRowAcrossProjects) {
    std::string other = new_project("/other");
    save({{"id", "term-0"}, {"project_id", project}, {"label", "A"}, {"sort_order", 0}});
    // This history row points at the session, so the test can see what replacing the session does
    // to the link.
    ok("db_add_history", {{"entry", {{"project_id", project}, {"session_id", "term-0"}, {"command", "ls"}}}});
    sql("UPDATE terminal_sessions SET created_at = 1");

    // The id alone identifies a row. Saving it under another project moves the session there and
    // leaves nothing behind in the first one.
    save({{"id", "term-0"}, {"project_id", other}, {"label", "B"}, {"sort_order", 2}});
    EXPECT_EQ(listed(project), std::vector<std::string>{});
    Json moved = ok("db_list_sessions", {{"projectId", other}});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]["label"], "B");
    // The created_at of 1 is not carried over: a replacement counts as newly created.
    EXPECT_GT(moved[0]["created_at"].get<std::int64_t>(), 1);
    // The replacement deletes the old row, so history that named it loses the link.
    EXPECT_EQ(ok("db_search_history", {{"query", "ls"}})[0]["session_id"], nullptr);
}

TEST_F(Sessions, StoredActiveFlagIsTrueOnlyForOne) {
    save({{"id", "t"}, {"project_id", project}, {"label", "A"}, {"sort_order", 0}});
    // 2 would pass a plain truth test, yet the row must not be listed. Only a stored 1 counts as
    // active.
    sql("UPDATE terminal_sessions SET is_active = 2");
    EXPECT_EQ(listed(project), std::vector<std::string>{});
    sql("UPDATE terminal_sessions SET is_active = 1");
    EXPECT_EQ(ok("db_list_sessions", {{"projectId", project}})[0]["is_active"], true);
}

TEST_F(Sessions, RefusedSaves) {
    const std::string cmd = "db_save_session";
    struct Case {
        Json session;
        std::string error;
    };
    // The first case passes argument decoding and is stopped by the database; the rest fail while
    // the session is decoded. 2147483648 is one above the largest 32-bit integer, 2147483647.
    // Arrays must have exactly six elements, and too few and too many are worded differently.
    std::vector<Case> cases = {
        {{{"id", "t"}, {"project_id", "nope"}, {"label", "A"}, {"sort_order", 0}},
         "Database error: FOREIGN KEY constraint failed"},
        {{{"id", "t"}, {"project_id", project}, {"label", "A"}}, invalid("session", cmd, "missing field `sort_order`")},
        {{{"id", "t"}, {"projectId", project}, {"label", "A"}, {"sort_order", 0}},
         invalid("session", cmd, "missing field `project_id`")},
        {{{"id", "t"}, {"project_id", project}, {"label", "A"}, {"sort_order", 1.5}},
         invalid("session", cmd, "invalid type: floating point `1.5`, expected i32")},
        {{{"id", "t"}, {"project_id", project}, {"label", "A"}, {"sort_order", 2147483648LL}},
         invalid("session", cmd, "invalid value: integer `2147483648`, expected i32")},
        {{{"id", "t"}, {"project_id", project}, {"label", "A"}, {"command", 1}, {"sort_order", 0}},
         invalid("session", cmd, "invalid type: integer `1`, expected a string")},
        {Json::array({"t", project, "A", nullptr, nullptr}),
         invalid("session", cmd, "invalid length 5, expected struct NewSession with 6 elements")},
        {Json::array({"t", project, "A", nullptr, nullptr, 0, 0}),
         invalid("session", cmd, "invalid length 7, expected fewer elements in array")},
        {"t", invalid("session", cmd, "invalid type: string \"t\", expected struct NewSession")},
    };
    for (const auto& c : cases) EXPECT_EQ(err(cmd, {{"session", c.session}}), c.error) << c.session.dump();
    EXPECT_EQ(err(cmd), invalid("session", cmd, "command db_save_session missing required key session"));
    // None of the refused saves may leave a row behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM terminal_sessions"), 0);

    // A replacement into an unknown project fails whole: the old row stays.
    save({{"id", "t"}, {"project_id", project}, {"label", "A"}, {"sort_order", 0}});
    EXPECT_EQ(err(cmd, {{"session", {{"id", "t"}, {"project_id", "nope"}, {"label", "B"}, {"sort_order", 0}}}}),
              "Database error: FOREIGN KEY constraint failed");
    // Label A shows that the deletion of the old row was undone together with the failed insert.
    EXPECT_EQ(ok("db_list_sessions", {{"projectId", project}})[0]["label"], "A");
}
