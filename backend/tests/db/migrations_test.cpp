// Opening the database: location, modes, pragmas, migrations and their failures.
#include <sys/stat.h>

#include <fstream>

#include "db/ids.hpp"
#include "db/migrations.hpp"
#include "support.hpp"

using namespace moriv;
using moriv::test::LogCapture;
using moriv::test::TempDir;

namespace {

// `stat` follows links, so for a linked path this is the mode of the target. A failed call gives
// 0xFFFF, which the 07777 mask can never produce, so a missing file fails any comparison with a
// real mode.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

// Reads the first column as text. A failed query is reported with EXPECT, since ASSERT cannot be
// used in a function that returns a value, and the test then goes on with an empty list.
std::vector<std::string> strings(sqlite::Connection& c, const std::string& sql) {
    auto r = c.query_rows(sql, [](sqlite::Row& row) { return row.finish(row.get<std::string>(0)); });
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r.value_or(std::vector<std::string>{});
}

// Reads a single integer. On failure the test is already marked as failed, and -999 merely lets it
// continue.
std::int64_t number(sqlite::Connection& c, const std::string& sql) {
    auto r = c.query_row(sql, [](sqlite::Row& row) { return row.finish(row.get<std::int64_t>(0)); });
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r.value_or(-999);
}

// A bare configured connection, to arrange a database file before init sees it.
sqlite::Connection raw(const std::filesystem::path& folder) {
    // SQLite creates a missing database file but not its folder, so the folder has to come first.
    std::filesystem::create_directories(folder);
    auto c = db::open_configured(folder / "moriv.db");
    // Throwing ends the calling test, as there is no usable connection to hand back. On success
    // the caller owns the connection, and the tests close it by leaving a block before `init_at`
    // runs.
    if (!c) throw std::runtime_error(c.error().display());
    return std::move(*c);
}

// Two parallel lists: the same index in both belongs to one migration, in rising version order.
struct Versions {
    std::vector<std::int64_t> versions;
    std::vector<std::string> names;
};

Versions recorded(sqlite::Connection& c) {
    Versions v;
    auto rows = c.query_rows("SELECT version, name FROM _migrations ORDER BY version", [](sqlite::Row& r) {
        std::pair<std::int64_t, std::string> p{r.get<std::int64_t>(0), r.get<std::string>(1)};
        return r.finish(std::move(p));
    });
    EXPECT_TRUE(rows.has_value());
    // After a failed query the fallback is an empty list, so both vectors stay empty.
    for (auto& [n, s] : rows.value_or(decltype(rows)::value_type{})) {
        v.versions.push_back(n);
        v.names.push_back(s);
    }
    return v;
}

}  // namespace

TEST(DatabaseInit, FirstStartCreatesPrivateFolderAndFilesAndAppliesAllMigrations) {
    TempDir tmp;
    // Neither of the two levels exists yet, so the start has to create both, and both are checked
    // for mode 0700 below.
    auto folder = tmp.path() / "config" / "moriv";
    // Capturing begins before the start, because the complete list of lines is compared later.
    LogCapture log;
    std::int64_t before = db::now_seconds();
    auto state = db::init_at(folder);
    std::int64_t after = db::now_seconds();
    ASSERT_TRUE(state.has_value()) << state.error().display();

    EXPECT_EQ(mode_of(tmp.path() / "config"), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
    // The -wal and -shm files exist only while a connection is open, as SQLite removes them when
    // the last one closes. The check therefore has to run while `state` is alive.
    for (const char* f : {"moriv.db", "moriv.db-wal", "moriv.db-shm"}) EXPECT_EQ(mode_of(folder / f), 0600u) << f;

    auto lines = log.lines();
    std::vector<std::string> expected = {"Applied migration 1: initial_schema",
                                         "Applied migration 2: launch_configs_project_id",
                                         "Applied migration 3: ssh_connections", "Applied migration 4: chat_messages",
                                         "Database initialized at \"" + (folder / "moriv.db").string() + "\""};
    // Comparing whole lists also checks that migrations run in version order, that the final line
    // comes last and that nothing else is logged.
    EXPECT_EQ(lines, expected);

    // `lock` answers an expected holding a guard, so `**c` is the connection itself, usable for as
    // long as `c` lives.
    auto c = (*state)->lock();
    ASSERT_TRUE(c.has_value());
    auto v = recorded(**c);
    EXPECT_EQ(v.versions, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(v.names, (std::vector<std::string>{"initial_schema", "launch_configs_project_id", "ssh_connections",
                                                 "chat_messages"}));
    // The oldest stamp is not before the start and the newest not after it, which bounds the ones
    // between as well.
    EXPECT_GE(number(**c, "SELECT MIN(applied_at) FROM _migrations"), before);
    EXPECT_LE(number(**c, "SELECT MAX(applied_at) FROM _migrations"), after);

    // The name filter drops SQLite's own tables, such as the one it keeps for AUTOINCREMENT.
    auto tables =
        strings(**c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    EXPECT_EQ(tables,
              (std::vector<std::string>{"_migrations", "ai_conversations", "ai_messages", "chat_messages",
                                        "cli_profiles", "command_history", "git_cache", "projects", "settings",
                                        "snippets", "ssh_connections", "ssh_port_forwards", "terminal_sessions"}));
    // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE have no SQL text, so this
    // leaves the ones created by the scripts.
    auto indexes =
        strings(**c, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    EXPECT_EQ(indexes, (std::vector<std::string>{
                           "idx_chat_messages_project", "idx_cli_profiles_unique", "idx_conversations_project",
                           "idx_history_command", "idx_history_project", "idx_messages_conversation",
                           "idx_projects_last_opened", "idx_sessions_project", "idx_snippets_usage"}));
    // Sorting by `cid` gives the columns in table order, so `back()` is the last column of the
    // table.
    auto columns = strings(**c, "SELECT name FROM pragma_table_info('cli_profiles') ORDER BY cid");
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.back(), "project_id");
    // A unique index treats nulls as different from each other. COALESCE turns a missing project
    // into '__global__', so two profiles without a project that share both names collide instead
    // of being stored twice.
    auto unique = strings(**c, "SELECT sql FROM sqlite_master WHERE name = 'idx_cli_profiles_unique'");
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_NE(unique[0].find("cli_name, profile_name, COALESCE(project_id, '__global__')"), std::string::npos);

    // WAL mode is recorded in the file, but foreign keys and the busy timeout belong to one
    // connection. They have to be read on the connection that the start opened; a fresh one would
    // not show its settings.
    EXPECT_EQ(strings(**c, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(number(**c, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(number(**c, "PRAGMA busy_timeout"), 5000);
}

TEST(DatabaseInit, ReopeningAppliesNothingAndKeepsData) {
    TempDir tmp;
    auto folder = tmp.path() / "moriv";
    {
        // The inner block ends the first run: the guard `c` is released first, then the state
        // goes, so the second start opens the file anew.
        auto first = db::init_at(folder);
        ASSERT_TRUE(first.has_value());
        auto c = (*first)->lock();
        ASSERT_TRUE((*c)->execute_batch("INSERT INTO settings VALUES ('k', 'v', 1)").has_value());
    }
    // Created after the first run, so the lines of its four migrations are not counted.
    LogCapture log;
    auto second = db::init_at(folder);
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_EQ(log.count_containing("Applied migration"), 0u);
    EXPECT_EQ(log.count_containing("Database initialized at"), 1u);
    auto c = (*second)->lock();
    EXPECT_EQ(recorded(**c).versions.size(), 4u);
    EXPECT_EQ(strings(**c, "SELECT value FROM settings"), std::vector<std::string>{"v"});
}

TEST(DatabaseInit, OlderDatabaseGetsOnlyTheMissingMigrations) {
    TempDir tmp;
    auto folder = tmp.path() / "moriv";
    {
        auto c = raw(folder);
        // Applying the first two migrations alone leaves a file as it stands at version 2. The
        // project row added next shows that the later migrations keep existing data.
        ASSERT_TRUE(db::run_migrations(c, db::migrations().first(2)).has_value());
        ASSERT_TRUE(c.execute_batch("INSERT INTO projects (id, name, path, created_at, last_opened) "
                                    "VALUES ('p1', 'n', '/x', 1, 1)")
                        .has_value());
    }
    LogCapture log;
    auto state = db::init_at(folder);
    ASSERT_TRUE(state.has_value()) << state.error().display();
    // Two lines in total, and the next checks name them as 3 and 4, so 1 and 2 were not run again.
    EXPECT_EQ(log.count_containing("Applied migration"), 2u);
    EXPECT_EQ(log.count_containing("Applied migration 3: ssh_connections"), 1u);
    EXPECT_EQ(log.count_containing("Applied migration 4: chat_messages"), 1u);
    auto c = (*state)->lock();
    EXPECT_EQ(recorded(**c).versions, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(number(**c, "SELECT COUNT(*) FROM projects"), 1);
}

TEST(DatabaseInit, NewerDatabaseOpensWithoutChanges) {
    TempDir tmp;
    auto folder = tmp.path() / "moriv";
    {
        auto c = raw(folder);
        ASSERT_TRUE(db::run_migrations(c).has_value());
        // Version 7 lies above the highest known one, 4. The start must accept the file, apply
        // nothing and leave the foreign record in place.
        ASSERT_TRUE(c.execute_batch("INSERT INTO _migrations VALUES (7, 'later', 1)").has_value());
    }
    LogCapture log;
    auto state = db::init_at(folder);
    ASSERT_TRUE(state.has_value()) << state.error().display();
    EXPECT_EQ(log.count_containing("Applied migration"), 0u);
    auto c = (*state)->lock();
    EXPECT_EQ(recorded(**c).versions, (std::vector<std::int64_t>{1, 2, 3, 4, 7}));
}

TEST(DatabaseInit, StartupFailuresNameTheirStep) {
    struct Case {
        std::string label;
        // Prepares the fault before the start. An ASSERT inside such a function leaves just that
        // function, so the loop still calls `init_at` afterwards.
        std::function<void(const std::filesystem::path& folder)> arrange;
        std::string error;
    };
    std::vector<Case> cases = {
        {"tables without records",
         [](const auto& folder) {
             // With the records gone the database looks unmigrated, so migration 1 runs again and
             // meets the `projects` table it made before.
             auto c = raw(folder);
             ASSERT_TRUE(db::run_migrations(c).has_value());
             ASSERT_TRUE(c.execute_batch("DELETE FROM _migrations").has_value());
         },
         "Migration 1 (initial_schema) failed: table projects already exists"},
        {"version below zero",
         [](const auto& folder) {
             // The real records are deleted so that -1 is the one version left to read.
             auto c = raw(folder);
             ASSERT_TRUE(db::run_migrations(c).has_value());
             ASSERT_TRUE(
                 c.execute_batch("DELETE FROM _migrations; INSERT INTO _migrations VALUES (-1, 'x', 1)").has_value());
         },
         "Failed to read migration version: -1 is not a valid version"},
        {"version past 32 bits",
         [](const auto& folder) {
             // 4294967296 is 2^32, one past the largest unsigned 32-bit number. Records 1 to 4
             // stay beside it and do not save the start.
             auto c = raw(folder);
             ASSERT_TRUE(db::run_migrations(c).has_value());
             ASSERT_TRUE(c.execute_batch("INSERT INTO _migrations VALUES (4294967296, 'x', 1)").has_value());
         },
         "Failed to read migration version: 4294967296 is not a valid version"},
        {"migrations table of another shape",
         [](const auto& folder) {
             // The view takes the name of the table but has no `version` column, so the failure
             // comes from the step that reads the version.
             auto c = raw(folder);
             ASSERT_TRUE(c.execute_batch("CREATE VIEW _migrations AS SELECT 'x' AS name").has_value());
         },
         "Failed to read migration version: no such column: version"},
        {"folder under a file", [](const auto& folder) { std::ofstream(folder.parent_path()) << "x"; },
         "Cannot create config dir: Not a directory (os error 20)"},
        {"database path is a folder",
         [](const auto& folder) { std::filesystem::create_directories(folder / "moriv.db"); },
         "Cannot open database: Is a directory (os error 21)"},
        {"not a database",
         [](const auto& folder) {
             std::filesystem::create_directories(folder);
             std::ofstream(folder / "moriv.db") << std::string(4096, 'x');
         },
         "Failed to set pragmas: file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir tmp;
        // For the case with a file in the way, the parent of the folder has to be a path that
        // `arrange` can write as a file. Otherwise the parent is the temporary folder, which
        // already exists.
        auto folder = c.label == "folder under a file" ? tmp.path() / "file" / "moriv" : tmp.path() / "moriv";
        c.arrange(folder);
        auto state = db::init_at(folder);
        // ASSERT is needed here, since `error()` may be read only when there is no value.
        ASSERT_FALSE(state.has_value());
        EXPECT_EQ(state.error().display(), c.error);
    }
}

TEST(DatabaseInit, FailingScriptLeavesNothingAndALaterStartSucceeds) {
    TempDir tmp;
    auto folder = tmp.path() / "moriv";
    {
        // The last statement of the first script meets an existing table.
        auto c = raw(folder);
        // Takes the name `settings` before the script can, so the script fails after its other
        // tables have been made.
        ASSERT_TRUE(c.execute_batch("CREATE TABLE settings (x)").has_value());
    }
    auto failed = db::init_at(folder);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "Migration 1 (initial_schema) failed: table settings already exists");
    {
        auto c = raw(folder);
        // `projects` comes earlier in the same script, so its absence shows that the whole script
        // was undone.
        EXPECT_EQ(number(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'projects'"), 0);
        // The query works, so the `_migrations` table itself outlives the failure; it is merely
        // empty, and the next start begins at migration 1 again.
        EXPECT_EQ(number(c, "SELECT COUNT(*) FROM _migrations"), 0);
        // Removes the obstacle. Nothing else is repaired, so the start below succeeds only if the
        // failed one left no remains.
        ASSERT_TRUE(c.execute_batch("DROP TABLE settings").has_value());
    }
    auto state = db::init_at(folder);
    ASSERT_TRUE(state.has_value()) << state.error().display();
    auto c = (*state)->lock();
    EXPECT_EQ(recorded(**c).versions, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(DatabaseInit, LaterMigrationFailureKeepsEarlierOnesAndStops) {
    TempDir tmp;
    auto c = raw(tmp.path() / "moriv");
    // The second script creates `b`, adds a row to `a` and then fails on its last statement,
    // because the first script already made `a`. Both earlier steps must be undone, and the third
    // script must not run.
    const db::Migration list[] = {
        {1, "a", "CREATE TABLE a (x);"},
        {2, "b", "CREATE TABLE b (x); INSERT INTO a VALUES (1); CREATE TABLE a (y);"},
        {3, "c", "CREATE TABLE c (x);"},
    };
    auto r = db::run_migrations(c, list);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Migration 2 (b) failed: table a already exists");
    EXPECT_EQ(recorded(c).versions, std::vector<std::int64_t>{1});
    // Table `a` is still there from migration 1, but the row that migration 2 inserted is gone.
    EXPECT_EQ(number(c, "SELECT COUNT(*) FROM a"), 0);
    EXPECT_EQ(number(c, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('b', 'c')"), 0);
    // A transaction left open would make the next BEGIN on this connection fail and would hold
    // later writes back from being committed.
    EXPECT_FALSE(c.in_transaction());
}

TEST(DatabaseInit, ExistingFilesAreTightenedAndExistingFolderReused) {
    TempDir tmp;
    auto folder = tmp.path() / "moriv";
    // The folder exists beforehand and its mode is set outright, since the mode given at creation
    // depends on the umask.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0750);
    {
        auto c = raw(folder);
        ASSERT_TRUE(c.execute_batch("CREATE TABLE keep (x); INSERT INTO keep VALUES (42)").has_value());
    }
    // Run after the connection has closed, when SQLite normally has removed the -wal and -shm
    // files, hence the check that a file exists.
    for (const char* f : {"moriv.db", "moriv.db-wal", "moriv.db-shm"})
        if (std::filesystem::exists(folder / f)) ::chmod((folder / f).c_str(), 0644);
    auto state = db::init_at(folder);
    ASSERT_TRUE(state.has_value()) << state.error().display();
    // A folder that was already there keeps its own mode, 0750, while the files in it are narrowed
    // from 0644 to 0600.
    EXPECT_EQ(mode_of(folder), 0750u);
    for (const char* f : {"moriv.db", "moriv.db-wal", "moriv.db-shm"}) EXPECT_EQ(mode_of(folder / f), 0600u) << f;
    auto c = (*state)->lock();
    EXPECT_EQ(number(**c, "SELECT x FROM keep"), 42);
}

TEST(DatabaseInit, LocationFollowsXdgConfigHome) {
    TempDir tmp;
    // Keeps the value of one environment variable and puts it back at the end of the test. The
    // environment belongs to the whole process, so a changed value would otherwise reach the tests
    // that run later.
    struct Env {
        const char* name;
        std::optional<std::string> old;
        explicit Env(const char* n) : name(n) {
            // The text is copied at once, because the pointer from `getenv` may no longer hold
            // after `setenv`. `old` stays empty for a variable that was not set, which differs
            // from one set to an empty text.
            if (const char* v = std::getenv(n)) old = v;
        }
        // Also runs when an ASSERT leaves the test early. A variable that did not exist is removed
        // again and not set to an empty text.
        ~Env() {
            if (old) ::setenv(name, old->c_str(), 1);
            else ::unsetenv(name);
        }
    } xdg("XDG_CONFIG_HOME"), home("HOME");

    ::setenv("HOME", (tmp.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp.path() / "xdg").c_str(), 1);
    EXPECT_EQ(db::config_dir(), tmp.path() / "xdg");
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    // A relative value is ignored as if the variable were unset, and the folder falls back to
    // `.config` under HOME.
    EXPECT_EQ(db::config_dir(), tmp.path() / "home" / ".config");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(db::config_dir(), tmp.path() / "home" / ".config");

    // The variable is unset at this point, so the file belongs under HOME. The test creates none
    // of the folders on that path, so the start has to make them.
    auto state = db::init();
    ASSERT_TRUE(state.has_value()) << state.error().display();
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path() / "home" / ".config" / "moriv" / "moriv.db"));
}

TEST(DatabaseInit, SchemaDefaultsKeysAndCascades) {
    TempDir tmp;
    auto state = db::init_at(tmp.path() / "moriv");
    ASSERT_TRUE(state.has_value());
    auto c = (*state)->lock();
    // A reference into the guarded connection, valid while `c` holds the lock.
    auto& conn = **c;
    // Leaves out the columns that have defaults, such as `open_count`, `port` and `remote_host`,
    // so the checks below see what the schema fills in.
    ASSERT_TRUE(conn.execute_batch(
                        "INSERT INTO projects (id, name, path, created_at, last_opened) VALUES ('p', 'n', '/p', 1, 1);"
                        "INSERT INTO ssh_connections (id, name, host, username, created_at, updated_at) "
                        "VALUES ('s', 'n', 'h', 'u', 1, 1);"
                        "INSERT INTO ssh_port_forwards (id, connection_id, local_port, remote_port, created_at) "
                        "VALUES ('f', 's', 1, 2, 1);")
                    .has_value());
    EXPECT_EQ(number(conn, "SELECT open_count FROM projects"), 1);
    EXPECT_EQ(number(conn, "SELECT port FROM ssh_connections"), 22);
    EXPECT_EQ(strings(conn, "SELECT auth_method FROM ssh_connections"), std::vector<std::string>{"key"});
    EXPECT_EQ(number(conn, "SELECT connect_count FROM ssh_connections"), 0);
    EXPECT_EQ(strings(conn, "SELECT remote_host FROM ssh_port_forwards"), std::vector<std::string>{"localhost"});

    // Removing the connection must take its port forward along. The cascade works only with
    // foreign keys switched on for this connection.
    ASSERT_TRUE(conn.execute("DELETE FROM ssh_connections WHERE id = ?1", "s").has_value());
    EXPECT_EQ(number(conn, "SELECT COUNT(*) FROM ssh_port_forwards"), 0);

    struct Refused {
        std::string sql;
        std::string error;
    };
    // Each statement breaks one rule. The third names the existing project 'p', so the unknown
    // session is what fails; the last has a new id 'q', so the repeated path '/p' is what
    // collides.
    std::vector<Refused> refused = {
        {"INSERT INTO terminal_sessions (id, project_id, label, created_at) VALUES ('t', 'nope', 'l', 1)",
         "FOREIGN KEY constraint failed"},
        {"INSERT INTO command_history (project_id, command, timestamp) VALUES ('nope', 'ls', 1)",
         "FOREIGN KEY constraint failed"},
        {"INSERT INTO command_history (project_id, session_id, command, timestamp) VALUES ('p', 'nope', 'ls', 1)",
         "FOREIGN KEY constraint failed"},
        {"INSERT INTO ssh_port_forwards (id, connection_id, local_port, remote_port, created_at) "
         "VALUES ('g', 'nope', 1, 2, 1)",
         "FOREIGN KEY constraint failed"},
        {"INSERT INTO projects (id, name, path, created_at, last_opened) VALUES ('q', 'n', '/p', 1, 1)",
         "UNIQUE constraint failed: projects.path"},
    };
    for (const auto& r : refused) {
        auto e = conn.execute(r.sql);
        // Stops the test if a statement is accepted, since there would be no error to read in the
        // next check.
        ASSERT_FALSE(e.has_value()) << r.sql;
        EXPECT_EQ(e.error().display(), "Database error: " + r.error) << r.sql;
    }
    // A count of 0 shows that the table exists and is empty; for a missing table the query itself
    // would fail.
    for (const char* t : {"ai_conversations", "ai_messages", "git_cache"})
        EXPECT_EQ(number(conn, std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
}

TEST(DatabaseInit, LinkedFilesAndFoldersAreFollowed) {
    namespace fs = std::filesystem;
    struct Case {
        std::string label;
        // Lays out the config folder in `home` as links into `dotfiles`; answers the real file.
        std::function<fs::path(const fs::path& home, const fs::path& dotfiles)> arrange;
        // Tells whether `moriv.db` itself is a link. When the folder is the link, the path leads
        // through it to an ordinary file, so the answer is false.
        bool file_is_link;
    };
    std::vector<Case> cases = {
        {"a link to a file not yet made",
         [](const fs::path& home, const fs::path& dotfiles) {
             // The link points at nothing yet. The start has to create the database at the target
             // and leave the link in place.
             fs::create_directories(home / "moriv");
             fs::create_symlink(dotfiles / "moriv.db", home / "moriv" / "moriv.db");
             return dotfiles / "moriv.db";
         },
         true},
        {"a relative link to an existing database",
         [](const fs::path& home, const fs::path& dotfiles) {
             // The returned connection is dropped at the end of this statement, so the database is
             // closed before its mode is loosened to 0644.
             raw(dotfiles / "kept");
             ::chmod((dotfiles / "kept" / "moriv.db").c_str(), 0644);
             fs::create_directories(home / "moriv");
             // A relative target is resolved from the folder that holds the link: two steps up
             // from `home/moriv` is the temporary folder, which contains `dotfiles`.
             fs::create_symlink("../../dotfiles/kept/moriv.db", home / "moriv" / "moriv.db");
             return dotfiles / "kept" / "moriv.db";
         },
         true},
        {"a linked folder",
         [](const fs::path& home, const fs::path& dotfiles) {
             // Only the parent is made here, because `home/moriv` itself must be free for the
             // link.
             fs::create_directories(home);
             fs::create_directories(dotfiles / "moriv");
             ::chmod((dotfiles / "moriv").c_str(), 0700);
             fs::create_symlink(dotfiles / "moriv", home / "moriv");
             return dotfiles / "moriv" / "moriv.db";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir tmp;
        fs::path home = tmp.path() / "home", dotfiles = tmp.path() / "dotfiles";
        fs::create_directories(dotfiles);
        fs::path real = c.arrange(home, dotfiles);
        fs::path folder = home / "moriv";
        {
            // State and guard end with this block, so the second start reads what really reached
            // the file. The modes are checked inside it, while the -wal file still exists.
            auto state = db::init_at(folder);
            ASSERT_TRUE(state.has_value()) << state.error().display();
            auto conn = (*state)->lock();
            ASSERT_TRUE((*conn)->execute_batch("INSERT INTO settings VALUES ('k', 'linked', 1)").has_value());
            // The companion files lie beside the real file and are as private as it is.
            EXPECT_EQ(mode_of(real), 0600u);
            EXPECT_EQ(mode_of(real.string() + "-wal"), 0600u);
        }
        // The start must write through the link; replacing it with a new file would turn this
        // false for the first two cases.
        EXPECT_EQ(fs::is_symlink(folder / "moriv.db"), c.file_is_link);
        // `symlink_status` does not follow links, so this holds only if the target is itself an
        // ordinary file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
        auto again = db::init_at(folder);
        ASSERT_TRUE(again.has_value()) << again.error().display();
        auto conn = (*again)->lock();
        // Finding the row again through the same folder shows that both starts reached one
        // database and that the second kept its content.
        EXPECT_EQ(strings(**conn, "SELECT value FROM settings WHERE key = 'k'"), std::vector<std::string>{"linked"});
        EXPECT_EQ(recorded(**conn).versions.size(), 4u);
    }
}
