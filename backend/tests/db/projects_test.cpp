// Projects through the commands, as the page sees them.
#include <regex>

#include "db/ids.hpp"
#include "support.hpp"

using namespace moriv;
using moriv::test::DbTest;
using moriv::test::invalid;
using moriv::test::keys_of;

namespace {

// In the order in which a project is sent, and compared as a whole, so a missing, added or moved
// field fails. `open_count` has index 5 counted from zero, which is the index that the column
// errors further down report.
const std::vector<std::string> kProjectKeys = {"id",          "name",       "path",        "created_at",
                                               "last_opened", "open_count", "default_cli", "settings"};

// Accepts lowercase hex digits only. The third group must begin with 4, the version, and the
// fourth with 8, 9, a or b, which is the variant. The pattern is built once and kept.
bool is_uuid_v4(const std::string& s) {
    static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return std::regex_match(s, re);
}

struct Projects : DbTest {
    // Reads through the list command and not by SQL, so the checks see what a caller would see.
    // Paths are unique, so the first match is the sole one.
    Json row(const std::string& path) {
        for (const auto& p : ok("db_list_projects"))
            if (p["path"] == path) return p;
        // Becomes a JSON null, which differs from any project object, so a missing row fails a
        // comparison with one.
        return nullptr;
    }
};

}  // namespace

TEST_F(Projects, GetOrCreateMakesThenTouches) {
    // With no projects the answer is an empty array and not null.
    EXPECT_EQ(ok("db_list_projects"), Json::array());

    std::int64_t before = db::now_seconds();
    Json p = ok("db_get_or_create_project", {{"name", "demo"}, {"path", "/home/u/demo"}});
    std::int64_t after = db::now_seconds();
    EXPECT_EQ(keys_of(p), kProjectKeys);
    EXPECT_TRUE(is_uuid_v4(p["id"])) << p["id"];
    EXPECT_EQ(p["name"], "demo");
    EXPECT_EQ(p["path"], "/home/u/demo");
    ASSERT_TRUE(p["created_at"].is_number_integer());
    EXPECT_GE(p["created_at"].get<std::int64_t>(), before);
    EXPECT_LE(p["created_at"].get<std::int64_t>(), after);
    // A new project counts as opened at the moment of its creation, so both times are equal and
    // the count starts at 1.
    EXPECT_EQ(p["last_opened"], p["created_at"]);
    EXPECT_EQ(p["open_count"], 1);
    EXPECT_TRUE(p["default_cli"].is_null());
    EXPECT_TRUE(p["settings"].is_null());
    // On creation the answer and the stored row agree in full, unlike on the later opening.
    EXPECT_EQ(row("/home/u/demo"), p);

    // The answer carries the previous opening; the row the new one.
    sql("UPDATE projects SET last_opened = 100");
    // The path alone decides which project is meant, so the new name is ignored. The count in the
    // answer is already raised to 2, while `last_opened` is still the 100 set above.
    Json again = ok("db_get_or_create_project", {{"name", "other name"}, {"path", "/home/u/demo"}});
    EXPECT_EQ(again["id"], p["id"]);
    EXPECT_EQ(again["name"], "demo");
    EXPECT_EQ(again["open_count"], 2);
    EXPECT_EQ(again["last_opened"], 100);
    Json stored = row("/home/u/demo");
    EXPECT_EQ(stored["open_count"], 2);
    // The row has moved from 100 to the present time, which the answer did not show.
    EXPECT_GE(stored["last_opened"].get<std::int64_t>(), before);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), 1);
}

TEST_F(Projects, CreateTouchAndListOrder) {
    // An empty name is accepted.
    Json a = ok("db_create_project", {{"name", ""}, {"path", "/a"}});
    EXPECT_EQ(keys_of(a), kProjectKeys);
    EXPECT_EQ(a["name"], "");
    EXPECT_EQ(a["open_count"], 1);
    ok("db_create_project", {{"name", "b"}, {"path", "/b"}});
    // Letter case and separators make different paths.
    ok("db_create_project", {{"name", "B"}, {"path", "/B"}});
    // In C++ this path is a backslash followed by b, which is different from "/b".
    ok("db_create_project", {{"name", "b2"}, {"path", "\\b"}});

    EXPECT_EQ(err("db_create_project", {{"name", "dup"}, {"path", "/a"}}),
              "Database error: UNIQUE constraint failed: projects.path");
    // The refused duplicate must not count as an opening: the first project is unchanged down to
    // its count and time.
    EXPECT_EQ(row("/a"), a);

    // Projects created within one second would share a time and leave their order open, so
    // distinct times are set. The list runs from newest to oldest: 30, 20, 10, 5.
    sql("UPDATE projects SET last_opened = 10 WHERE path = '/a';"
        "UPDATE projects SET last_opened = 30 WHERE path = '/b';"
        "UPDATE projects SET last_opened = 20 WHERE path = '/B';"
        "UPDATE projects SET last_opened = 5 WHERE path = '\\b';");
    std::vector<std::string> order;
    for (const auto& p : ok("db_list_projects")) order.push_back(p["path"]);
    EXPECT_EQ(order, (std::vector<std::string>{"/b", "/B", "/a", "\\b"}));

    EXPECT_EQ(ok("db_touch_project", {{"path", "/a"}}), nullptr);
    EXPECT_EQ(row("/a")["open_count"], 2);
    EXPECT_GT(row("/a")["last_opened"].get<std::int64_t>(), 10);
    // An unknown path is no error; the command changes nothing and gives the same null answer.
    EXPECT_EQ(ok("db_touch_project", {{"path", "/nowhere"}}), nullptr);
    // Four projects start at 1 and a single touch adds one, making 5, so neither the duplicate nor
    // the unknown path raised a count.
    EXPECT_EQ(scalar("SELECT SUM(open_count) FROM projects"), 5);
}

TEST_F(Projects, UpdatePatches) {
    Json p = ok("db_create_project", {{"name", "n"}, {"path", "/p"}});
    const std::string id = p["id"];
    struct Case {
        std::string label;
        Json patch;
        Json name, default_cli, settings;  // expected afterwards
    };
    // The cases run on one row and build on each other, so their order matters. A null leaves a
    // field as it is, while an empty text is stored. In the last case the array stands for name,
    // default cli and settings; its null keeps the "" from the case before.
    std::vector<Case> cases = {
        {"empty object", Json::object(), "n", nullptr, nullptr},
        {"null leaves unchanged", {{"default_cli", nullptr}}, "n", nullptr, nullptr},
        {"new name, foreign key ignored", {{"name", "renamed"}, {"colour", 1}}, "renamed", nullptr, nullptr},
        {"all fields",
         {{"name", "x"}, {"default_cli", "claude"}, {"settings", "{\"a\":1}"}},
         "x",
         "claude",
         "{\"a\":1}"},
        {"empty text is a value", {{"default_cli", ""}}, "x", "", "{\"a\":1}"},
        {"array form", Json::array({"y", nullptr, "s"}), "y", "", "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ok("db_update_project", {{"id", id}, {"patch", c.patch}}), nullptr);
        Json r = row("/p");
        EXPECT_EQ(r["name"], c.name);
        EXPECT_EQ(r["default_cli"], c.default_cli);
        EXPECT_EQ(r["settings"], c.settings);
    }
    // An unknown id is accepted without an error, and the check after it shows that the existing
    // project was not renamed.
    EXPECT_EQ(ok("db_update_project", {{"id", "no such id"}, {"patch", {{"name", "z"}}}}), nullptr);
    EXPECT_EQ(row("/p")["name"], "y");
}

TEST_F(Projects, ArgumentsAreRefusedBeforeAnyChange) {
    Json p = ok("db_create_project", {{"name", "n"}, {"path", "/p"}});
    const std::string id = p["id"];
    const std::string cmd = "db_update_project";
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    // One patch joins a valid name with a wrong `settings` value, so storing fields as they are
    // read would leave the name changed. For the array form, two elements are too few and four too
    // many, each with its own message.
    std::vector<Case> cases = {
        {"db_create_project", Json::object(),
         invalid("name", "db_create_project", "command db_create_project missing required key name")},
        {"db_create_project",
         {{"name", "n"}},
         invalid("path", "db_create_project", "command db_create_project missing required key path")},
        {"db_touch_project",
         {{"path", 7}},
         invalid("path", "db_touch_project", "invalid type: integer `7`, expected a string")},
        {cmd,
         {{"id", id}, {"patch", {{"name", 5}}}},
         invalid("patch", cmd, "invalid type: integer `5`, expected a string")},
        {cmd,
         {{"id", id}, {"patch", {{"name", "ok"}, {"settings", true}}}},
         invalid("patch", cmd, "invalid type: boolean `true`, expected a string")},
        {cmd,
         {{"id", id}, {"patch", "x"}},
         invalid("patch", cmd, "invalid type: string \"x\", expected struct ProjectPatch")},
        {cmd,
         {{"id", id}, {"patch", Json::array({"a", nullptr})}},
         invalid("patch", cmd, "invalid length 2, expected struct ProjectPatch with 3 elements")},
        {cmd,
         {{"id", id}, {"patch", Json::array({"a", nullptr, nullptr, nullptr})}},
         invalid("patch", cmd, "invalid length 4, expected fewer elements in array")},
        {cmd, {{"patch", {{"name", "z"}}}}, invalid("id", cmd, "command db_update_project missing required key id")},
    };
    for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.error) << c.args.dump();
    // Compares the complete row, so a partly applied patch or a counted opening would show.
    EXPECT_EQ(row("/p"), p);
}

TEST_F(Projects, RowsThatDoNotFitTheirRecordFailTheCommand) {
    ok("db_create_project", {{"name", "n"}, {"path", "/p"}});
    // The column allows null but the record needs a number, so one such row makes the whole list
    // fail instead of being skipped.
    sql("UPDATE projects SET open_count = NULL");
    EXPECT_EQ(err("db_list_projects"), "Database error: Invalid column type Null at index: 5, name: open_count");
    // 4294967296 is 2^32, one past what an unsigned 32-bit count can hold. The database stores it,
    // and the failure comes when the row is read.
    sql("UPDATE projects SET open_count = 4294967296");
    EXPECT_EQ(err("db_get_or_create_project", {{"name", "n"}, {"path", "/p"}}),
              "Database error: Integer 4294967296 is out of range at index 5");
}

TEST_F(Projects, ABrokenLockAnswersLockPoisonedForGood) {
    try {
        // The guard has to be alive when the exception is thrown: being destroyed while the
        // exception unwinds the block is what marks the lock as broken.
        auto c = db->lock();
        ASSERT_TRUE(c.has_value());
        throw std::runtime_error("ended abnormally");
    } catch (const std::runtime_error&) {}
    // The second round shows that answering the error does not clear it. The three commands deal
    // with projects, settings and launch configs, so they all depend on the same lock.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(err("db_list_projects"), "Lock poisoned");
        EXPECT_EQ(err("db_set_setting", {{"key", "k"}, {"value", "v"}}), "Lock poisoned");
        EXPECT_EQ(err("db_list_launch_configs"), "Lock poisoned");
    }
    // Argument errors still come first.
    EXPECT_EQ(err("db_get_setting"),
              invalid("key", "db_get_setting", "command db_get_setting missing required key key"));
}

TEST_F(Projects, EveryCommandIsRegisteredOnTheCommandThread) {
    const std::vector<std::string> names = {"db_list_projects",
                                            "db_create_project",
                                            "db_touch_project",
                                            "db_update_project",
                                            "db_get_or_create_project",
                                            "db_get_setting",
                                            "db_set_setting",
                                            "db_get_all_settings",
                                            "db_list_sessions",
                                            "db_save_session",
                                            "db_close_session",
                                            "db_close_all_sessions",
                                            "db_search_history",
                                            "db_recent_history",
                                            "db_add_history",
                                            "db_list_snippets",
                                            "db_create_snippet",
                                            "db_use_snippet",
                                            "db_list_launch_configs",
                                            "db_create_launch_config",
                                            "db_update_launch_config",
                                            "db_delete_launch_config",
                                            "db_list_chat_messages",
                                            "db_save_chat_message",
                                            "db_clear_chat"};
    // The count catches a command that was registered but not listed here; the loop then checks
    // each listed name for its thread. A new command has to be added to the list.
    EXPECT_EQ(registry->names().size(), names.size());
    for (const auto& n : names) EXPECT_EQ(registry->runs_on(n), Runs::Command) << n;
}
