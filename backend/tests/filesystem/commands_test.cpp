/*
 * Pins two properties of the command registry: where each command runs, and which complaint a
 * caller gets when several arguments are bad at once. Both tests walk a table, so a new command or
 * argument rule is covered by adding a row.
 */
#include "support/file_commands.hpp"

using namespace moriv;
using namespace moriv::test;

TEST_F(CommandFixture, WhereEachCommandRuns) {
    struct Case {
        const char* name;
        Runs runs;
    } cases[] = {
        {"read_dir", Runs::Blocking},        {"read_file", Runs::Blocking},
        {"write_file", Runs::Blocking},      {"start_watching", Runs::Blocking},
        {"stop_watching", Runs::Command},    {"get_project_stats", Runs::Blocking},
        {"get_git_info", Runs::Blocking},    {"git_stage", Runs::Blocking},
        {"git_unstage", Runs::Blocking},     {"git_stage_all", Runs::Blocking},
        {"git_unstage_all", Runs::Blocking}, {"git_commit", Runs::Blocking},
        {"git_diff", Runs::Blocking},        {"list_project_files", Runs::Blocking},
        {"stat_file", Runs::Blocking},
    };
    for (const auto& c : cases) EXPECT_EQ(registry->runs_on(c.name), c.runs) << c.name;
    // The loop only checks the commands in the table; comparing the counts makes a newly
    // registered command fail here until it has a row.
    EXPECT_EQ(registry->names().size(), std::size(cases));
}

// Arguments are checked one by one and the first bad one ends the call. The first row has three
// faults (no path, files not a list, connectionId not a string) and only the path is reported;
// once path is given, the complaint moves on to files.
TEST_F(CommandFixture, FirstBadArgumentInDeclarationOrderWins) {
    struct Case {
        const char* name;
        Json args;
        std::string error;
    } cases[] = {
        {"git_stage",
         {{"files", "x"}, {"connectionId", 1}},
         "invalid args `path` for command `git_stage`: command git_stage missing required key path"},
        {"git_stage",
         {{"path", "/"}, {"files", "x"}, {"connectionId", 1}},
         "invalid args `files` for command `git_stage`: invalid type: string \"x\", expected a sequence"},
        {"git_unstage",
         {{"path", "/"}, {"files", {1}}},
         "invalid args `files` for command `git_unstage`: invalid type: integer `1`, expected a string"},
        {"git_diff",
         {{"path", "/"}, {"file", "a"}, {"staged", "yes"}},
         "invalid args `staged` for command `git_diff`: invalid type: string \"yes\", expected a boolean"},
        {"get_git_info", Json::array(),
         "invalid args `path` for command `get_git_info`: command get_git_info missing required key path"},
    };
    for (const auto& c : cases) EXPECT_EQ(err(c.name, c.args), c.error) << c.name;
}
