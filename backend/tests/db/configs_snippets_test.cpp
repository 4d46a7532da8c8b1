// Launch configurations and snippets.
#include "db/ids.hpp"
#include "support.hpp"

using namespace moriv;
using moriv::test::DbTest;
using moriv::test::invalid;
using moriv::test::keys_of;

namespace {

const std::string kSeeded = R"({"args":[],"env":{},"cwd":null,"shell":null})";

// Both projects are real rows because a configuration's project_id must refer to an existing
// project.
struct LaunchConfigs : DbTest {
    std::string a, b;
    // The base class must be set up first, since new_project runs a command.
    void SetUp() override {
        DbTest::SetUp();
        a = new_project("/a");
        b = new_project("/b");
    }
    Json create(Json config) { return ok("db_create_launch_config", {{"config", std::move(config)}}); }
    // Takes Json rather than a string so that a test can pass null as well as an id.
    std::vector<std::string> names(Json project_id) {
        std::vector<std::string> out;
        for (const auto& c : ok("db_list_launch_configs", {{"projectId", project_id}}))
            out.push_back(c["profile_name"]);
        return out;
    }
    // Reads the table directly, so updates are checked without relying on the list command. A
    // missing row gives null, and so does a failed lock or query.
    Json by_id(const std::string& id) {
        auto c = db->lock();
        Json out = nullptr;
        if (!c) return out;
        auto r = (*c)->query_optional(
            "SELECT profile_name, config, is_default, updated_at FROM cli_profiles WHERE id = ?1",
            [](sqlite::Row& r) {
                // is_default stays the stored integer here, so tests compare it with 0 or 1 and
                // not with a boolean.
                Json j{{"profile_name", r.get<std::string>(0)},
                       {"config", r.get<std::string>(1)},
                       {"is_default", r.get<std::int64_t>(2)},
                       {"updated_at", r.get<std::int64_t>(3)}};
                return r.finish(std::move(j));
            },
            id);
        // The outer check is for a failed query, the inner one for a query that found no row.
        if (r && *r) out = **r;
        return out;
    }
};

// create accepts an object or an array, and titles keeps the order of the answer, so one
// comparison checks both filter and sorting.
struct Snippets : DbTest {
    Json create(Json s) { return ok("db_create_snippet", {{"snippet", std::move(s)}}); }
    std::vector<std::string> titles(Json args) {
        std::vector<std::string> out;
        for (const auto& s : ok("db_list_snippets", std::move(args))) out.push_back(s["title"]);
        return out;
    }
};

// A configuration without a project is global. The entries are created out of order, with mixed
// case and in three scopes, so that the lists below show both the scope and the sorting.
TEST_F(LaunchConfigs, CreateAndListByScopeAndOrder) {
    EXPECT_EQ(ok("db_list_launch_configs"), Json::array());
    EXPECT_EQ(ok("db_list_launch_configs", {{"projectId", a}}), Json::array());

    std::int64_t before = db::now_seconds();
    Json g = create({{"cli_name", "gemini"}, {"profile_name", "Gemini CLI"}, {"config", kSeeded}});
    EXPECT_EQ(keys_of(g), (std::vector<std::string>{"id", "cli_name", "profile_name", "config", "is_default",
                                                    "project_id", "created_at", "updated_at"}));
    EXPECT_EQ(g["is_default"], false);
    EXPECT_EQ(g["project_id"], nullptr);
    EXPECT_EQ(g["config"], kSeeded);
    EXPECT_GE(g["created_at"].get<std::int64_t>(), before);
    // Both times of a new row come out equal; only a later update separates them.
    EXPECT_EQ(g["created_at"], g["updated_at"]);
    EXPECT_EQ(g["id"].get<std::string>().size(), 36u);

    // The config is stored as opaque text and never has to parse as JSON.
    create({{"cli_name", "codex"}, {"profile_name", "Codex CLI"}, {"config", "plain text, not JSON"}});
    create({{"cli_name", "claude"}, {"profile_name", "claude lower"}, {"config", "{}"}});
    create({{"cli_name", "claude"}, {"profile_name", "Claude Code"}, {"config", "{}"}, {"project_id", a}});
    create({{"cli_name", "claude"}, {"profile_name", "Zeta"}, {"config", "{}"}, {"project_id", b}});
    Json flagged = create({{"cli_name", "x"}, {"profile_name", "Yarn"}, {"config", "{}"}, {"is_default", true}});
    EXPECT_EQ(flagged["is_default"], true);

    // A project sees its own configurations and the global ones, so Zeta of project b is absent.
    // Defaults come first, then names in byte order, which puts the lower-case "claude lower"
    // after "Gemini CLI".
    EXPECT_EQ(names(a), (std::vector<std::string>{"Yarn", "Claude Code", "Codex CLI", "Gemini CLI", "claude lower"}));
    // Null lists the global configurations alone.
    EXPECT_EQ(names(nullptr), (std::vector<std::string>{"Yarn", "Codex CLI", "Gemini CLI", "claude lower"}));
    // An unknown project is no error when listing; it simply adds nothing to the global ones.
    EXPECT_EQ(names("unknown"), names(nullptr));
    Json list = ok("db_list_launch_configs", {{"projectId", a}});
    EXPECT_EQ(list[2]["config"], "plain text, not JSON");
    EXPECT_EQ(list[1]["project_id"], a);
}

// The same cli_name and profile_name may exist once globally and once in each project.
TEST_F(LaunchConfigs, UniquePerScopeAndKnownProjectsOnly) {
    Json base = {{"cli_name", "claude"}, {"profile_name", "Claude Code"}, {"config", "{}"}};
    create(base);
    // SQLite names the index in this message when it is built on an expression. A plain unique
    // index would treat null projects as different from each other and let global duplicates
    // through.
    const std::string dup = "Database error: UNIQUE constraint failed: index 'idx_cli_profiles_unique'";
    EXPECT_EQ(err("db_create_launch_config", {{"config", base}}), dup);
    Json in_a = base;
    in_a["project_id"] = a;
    create(in_a);
    Json in_b = base;
    in_b["project_id"] = b;
    create(in_b);
    EXPECT_EQ(err("db_create_launch_config", {{"config", in_a}}), dup);
    // Listing tolerates an unknown project, but creating does not: the foreign key refuses it.
    Json unknown = base;
    unknown["project_id"] = "nope";
    EXPECT_EQ(err("db_create_launch_config", {{"config", unknown}}), "Database error: FOREIGN KEY constraint failed");
    // The rows are the global one, that of a and that of b; the three refused calls added nothing.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM cli_profiles"), 3);

    // Renaming into a taken name fails the same way and changes nothing.
    Json other = create({{"cli_name", "claude"}, {"profile_name", "Other"}, {"config", "{}"}});
    EXPECT_EQ(err("db_update_launch_config", {{"id", other["id"]}, {"patch", {{"profile_name", "Claude Code"}}}}), dup);
    EXPECT_EQ(by_id(other["id"])["profile_name"], "Other");
}

// A patch changes the fields it gives and leaves absent or null ones alone, but the update time
// moves in any case.
TEST_F(LaunchConfigs, UpdatePatchesAndDelete) {
    Json c = create({{"cli_name", "claude"}, {"profile_name", "P"}, {"config", "{}"}});
    Json other = create({{"cli_name", "codex"}, {"profile_name", "Q"}, {"config", "{}"}});
    const std::string id = c["id"];
    // Holds the patch and the whole row expected after it, including the fields the patch does not
    // mention.
    struct Case {
        std::string label;
        Json patch;
        std::string profile_name, config;
        std::int64_t is_default;
    };
    // The order matters, because the cases run on the same row and build on each other. The null
    // case expects P3 only because "all three" stored it just before.
    std::vector<Case> cases = {
        {"empty patch moves only the time", Json::object(), "P", "{}", 0},
        {"flag only", {{"is_default", true}}, "P", "{}", 1},
        {"name and flag", {{"profile_name", "P2"}, {"is_default", false}}, "P2", "{}", 0},
        {"all three",
         {{"profile_name", "P3"}, {"config", "{\"args\":[\"-v\"]}"}, {"is_default", true}},
         "P3",
         "{\"args\":[\"-v\"]}",
         1},
        {"null leaves unchanged", {{"profile_name", nullptr}, {"config", nullptr}}, "P3", "{\"args\":[\"-v\"]}", 1},
        {"empty name is a value", {{"profile_name", ""}}, "", "{\"args\":[\"-v\"]}", 1},
        {"array form", Json::array({"P4", nullptr, false}), "P4", "{\"args\":[\"-v\"]}", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        // Sets the time back on both rows before each case. The patched row must then rise above
        // 1, while the other must still show 1, which proves that the update hit a single row.
        sql("UPDATE cli_profiles SET updated_at = 1");
        EXPECT_EQ(ok("db_update_launch_config", {{"id", id}, {"patch", k.patch}}), nullptr);
        Json row = by_id(id);
        EXPECT_EQ(row["profile_name"], k.profile_name);
        EXPECT_EQ(row["config"], k.config);
        EXPECT_EQ(row["is_default"], k.is_default);
        EXPECT_GT(row["updated_at"].get<std::int64_t>(), 1);
        // The other row's flag stays 0 while this one is a default; it was never set.
        EXPECT_EQ(by_id(other["id"])["is_default"], 0);
        EXPECT_EQ(by_id(other["id"])["updated_at"], 1);
    }
    // Updating or deleting an unknown id answers null like a success and changes nothing.
    EXPECT_EQ(ok("db_update_launch_config", {{"id", "nope"}, {"patch", {{"is_default", true}}}}), nullptr);
    EXPECT_EQ(ok("db_delete_launch_config", {{"id", "nope"}}), nullptr);
    EXPECT_EQ(ok("db_delete_launch_config", {{"id", id}}), nullptr);
    EXPECT_EQ(by_id(id), nullptr);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM cli_profiles"), 1);
}

// Badly formed arguments are reported before any row is looked for: the update cases use the id
// "x", which does not exist, and still get the argument error.
TEST_F(LaunchConfigs, ArgumentsComeBeforeTheDatabase) {
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    const std::string create_cmd = "db_create_launch_config", update_cmd = "db_update_launch_config";
    // Types are not converted. A config given as a JSON object is refused because it must already
    // be text, and neither 1 nor "yes" passes for a boolean.
    std::vector<Case> cases = {
        {create_cmd,
         {{"config", {{"profile_name", "p"}, {"config", "{}"}}}},
         invalid("config", create_cmd, "missing field `cli_name`")},
        {create_cmd,
         {{"config", {{"cli_name", "c"}, {"profile_name", "p"}, {"config", {{"args", Json::array()}}}}}},
         invalid("config", create_cmd, "invalid type: map, expected a string")},
        {create_cmd,
         {{"config", {{"cli_name", "c"}, {"profile_name", "p"}, {"config", "{}"}, {"is_default", 1}}}},
         invalid("config", create_cmd, "invalid type: integer `1`, expected a boolean")},
        {update_cmd,
         {{"patch", Json::object()}},
         invalid("id", update_cmd, "command db_update_launch_config missing required key id")},
        {update_cmd,
         {{"id", "x"}},
         invalid("patch", update_cmd, "command db_update_launch_config missing required key patch")},
        {update_cmd,
         {{"id", "x"}, {"patch", {{"is_default", "yes"}}}},
         invalid("patch", update_cmd, "invalid type: string \"yes\", expected a boolean")},
        {"db_list_launch_configs",
         {{"projectId", 3}},
         invalid("projectId", "db_list_launch_configs", "invalid type: integer `3`, expected a string")},
        {"db_delete_launch_config", Json::object(),
         invalid("id", "db_delete_launch_config", "command db_delete_launch_config missing required key id")},
    };
    for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.error) << c.args.dump();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM cli_profiles"), 0);
}

// A snippet without a cli_name belongs to every tool. Lists put the most used first, and using a
// snippet raises its count.
TEST_F(Snippets, CreateListAndUse) {
    EXPECT_EQ(ok("db_list_snippets"), Json::array());
    EXPECT_EQ(ok("db_list_snippets", {{"cliName", "claude"}}), Json::array());

    Json plain = create({{"title", "Plain"}, {"content", "explain this"}});
    EXPECT_EQ(keys_of(plain), (std::vector<std::string>{"id", "title", "content", "cli_name", "tags", "usage_count",
                                                        "created_at", "updated_at"}));
    EXPECT_EQ(plain["cli_name"], nullptr);
    EXPECT_EQ(plain["tags"], nullptr);
    EXPECT_EQ(plain["usage_count"], 0);
    EXPECT_EQ(plain["created_at"], plain["updated_at"]);

    Json a = create({{"title", "A"}, {"content", "a"}, {"cli_name", "claude"}, {"tags", "x,y"}});
    Json b = create({{"title", "B"}, {"content", "b"}, {"cli_name", nullptr}});
    Json c = create({{"title", "C"}, {"content", "c"}, {"cli_name", "codex"}});
    // The array form assigns by position: title, content, cli_name, tags. This cli_name is not
    // null, so E does not count as a snippet for every tool.
    Json e = create(Json::array({"E", "", "", nullptr}));
    // New snippets all start at 0, so different counts are set to give the lists a definite order.
    sql("UPDATE snippets SET usage_count = 5 WHERE title = 'A';"
        "UPDATE snippets SET usage_count = 9 WHERE title = 'B';"
        "UPDATE snippets SET usage_count = 1 WHERE title = 'C';"
        "UPDATE snippets SET usage_count = 3 WHERE title = 'E';"
        "UPDATE snippets SET usage_count = 2 WHERE title = 'Plain';");

    // The claude snippet and the two without a tool, by falling count: B 9, A 5, Plain 2. E and C
    // belong elsewhere.
    EXPECT_EQ(titles({{"cliName", "claude"}}), (std::vector<std::string>{"B", "A", "Plain"}));
    EXPECT_EQ(titles({{"cliName", "codex"}}), (std::vector<std::string>{"B", "Plain", "C"}));
    // A null filter lists everything, 9, 5, 3, 2, 1, and leaving the key out does the same.
    EXPECT_EQ(titles({{"cliName", nullptr}}), (std::vector<std::string>{"B", "A", "E", "Plain", "C"}));
    EXPECT_EQ(titles(Json::object()), titles({{"cliName", nullptr}}));
    EXPECT_EQ(titles({{"cliName", ""}}), (std::vector<std::string>{"B", "E", "Plain"}));

    // With both times set back to 1, the use below must move updated_at and leave created_at
    // alone.
    sql("UPDATE snippets SET updated_at = 1, created_at = 1 WHERE title = 'C'");
    Json used = ok("db_use_snippet", {{"id", c["id"]}});
    EXPECT_EQ(keys_of(used), keys_of(plain));
    // The answer carries the count after the increase: C was at 1, so the first use gives 2 and
    // the next one 3.
    EXPECT_EQ(used["usage_count"], 2);
    EXPECT_EQ(used["created_at"], 1);
    EXPECT_GT(used["updated_at"].get<std::int64_t>(), 1);
    EXPECT_EQ(used["cli_name"], "codex");
    EXPECT_EQ(ok("db_use_snippet", {{"id", c["id"]}})["usage_count"], 3);

    // Here an unknown id is an error, unlike updating or deleting a launch configuration, because
    // the command has to answer with the snippet.
    EXPECT_EQ(err("db_use_snippet", {{"id", "nope"}}), "Database error: Query returned no rows");
    // A 5, B 9, C 3, E 3 and Plain 2 make 22, so the two uses raised only C and the failed one
    // raised nothing.
    EXPECT_EQ(scalar("SELECT SUM(usage_count) FROM snippets"), 22);
    EXPECT_EQ(err("db_create_snippet", {{"snippet", {{"title", "t"}}}}),
              invalid("snippet", "db_create_snippet", "missing field `content`"));
    EXPECT_EQ(err("db_list_snippets", {{"cliName", false}}),
              invalid("cliName", "db_list_snippets", "invalid type: boolean `false`, expected a string"));
    (void)a;
    (void)b;
    (void)e;
}

}  // namespace
