// db_add_history and db_search_history through the command dispatcher on a table of 100,000 rows,
// against the same SQL run by the sqlite3 command-line shell on an identical copy of the database.
//
//   bench_db [folder]    (default: the system temp folder; the database files are removed after)
//
// Each side is timed a few times and the best run is kept; the shell's own start-up (a run with the
// same set-up and no statements) is subtracted from its figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "db/commands.hpp"
#include "db/database.hpp"
#include "lib/command.hpp"

extern char** environ;

using namespace moriv;
using Clock = std::chrono::steady_clock;

namespace {

// With 5,000 different texts from command_text, 100,000 rows hold each text exactly 20 times.
constexpr int kRows = 100'000;
constexpr int kAdds = 300;
constexpr int kSearches = 40;
constexpr int kRepeats = 3;

// Keeps the smallest figure, since outside load can only lengthen a run. The start value of 1e300
// loses to the first real timing; repeats must be at least 1, or 1e300 itself comes back.
double best_of(int repeats, const std::function<double()>& run) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) best = std::min(best, run());
    return best;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Makes an SQL string literal by doubling each single quote, so it's becomes 'it''s'. The scripts
// given to the shell have no bound parameters, so text values are spliced in through this.
std::string sql_text(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "''";
        else out += c;
    }
    return out + "'";
}

// Runs `sqlite3 db < script > /dev/null` without a shell; answers the wall time in seconds.
double run_shell(const std::filesystem::path& db, const std::filesystem::path& script) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input and output are redirected in the child only. Standard error stays inherited,
    // so the shell's own error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&fa, 0, script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::string dbs = db.string();
    char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), dbs.data(), nullptr};
    // The clock covers spawning, running and exiting of the child, which is why main subtracts a
    // start-up figure later.
    auto t0 = Clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, "sqlite3", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::cerr << "cannot start sqlite3\n";
        std::exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double t = seconds_since(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "sqlite3 failed on " << script << "\n";
        std::exit(2);
    }
    return t;
}

// The temporary stream is flushed and closed at the end of the statement, so the script is
// complete on disk before a shell opens it.
void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string command_text(int i) {
    static const char* verbs[] = {"git status",      "npm run build",    "cargo test",        "ls -la",
                                  "claude --resume", "python manage.py", "docker compose up", "make -j8"};
    // 5,000 is a multiple of 8, so i % 5000 also settles the verb: 3 and 5003 both give "ls -la
    // --run 3". Texts therefore repeat with a period of 5,000.
    return std::string(verbs[i % 8]) + " --run " + std::to_string(i % 5000);
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    std::filesystem::path base = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "moriv-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real folder name only after
    // this call.
    if (!::mkdtemp(tmpl.data())) {
        std::cerr << "cannot create a folder in " << base << "\n";
        return 2;
    }
    std::filesystem::path dir = tmpl;

    auto state = db::init_at(dir / "ours");
    if (!state) {
        std::cerr << state.error().display() << "\n";
        return 2;
    }
    auto states = std::make_shared<StateRegistry>();
    // The registry gets the same database object that is seeded directly below, so the commands
    // see those rows.
    states->manage(*state);
    CommandRegistry registry(states, AppHandle{}, inline_executors());
    register_db_commands(registry);
    auto call = [&](const std::string& name, Json args) {
        // got is read as soon as dispatch returns, which relies on the inline executors having
        // delivered the answer by then. An empty got means no answer came; a filled one may still
        // hold an error. Both end the program with code 2.
        std::optional<Answer> got;
        registry.dispatch(name, std::move(args), [&](Answer a) { got = std::move(a); });
        if (!got || !*got) {
            std::cerr << name << " failed: " << (got ? got->error() : "no answer") << "\n";
            std::exit(2);
        }
        return **got;
    };

    const std::string project = call("db_create_project", {{"name", "bench"}, {"path", "/bench"}})["id"];
    {
        // The lock is held only to the end of this block and is released before more commands are
        // dispatched. tx is declared after c, so it is destroyed first, while the connection is
        // still locked.
        auto c = (*state)->lock();
        // One transaction around the whole loop; without it SQLite would commit each of the
        // 100,000 inserts separately.
        auto tx = sqlite::Transaction::begin(**c);
        for (int i = 0; i < kRows; ++i) {
            auto r = (*c)->execute(
                "INSERT INTO command_history (project_id, command, exit_code, duration_ms, timestamp) "
                "VALUES (?1, ?2, ?3, ?4, ?5)",
                project, command_text(i), i % 3, i * 7, 1'700'000'000 + i);
            // The comma operator prints the message and then makes 2 the return value of main.
            if (!r) return std::cerr << r.error().display() << "\n", 2;
        }
        if (!tx || !tx->commit()) return std::cerr << "seeding failed\n", 2;
        (void)(*c)->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The shell works on a copy, so both sides start from the same table.
    std::filesystem::create_directories(dir / "cli");
    std::filesystem::copy_file(dir / "ours" / "moriv.db", dir / "cli" / "moriv.db");
    const auto cli_db = dir / "cli" / "moriv.db";

    // Both settings belong to a connection, and each shell run opens a new one, so every script
    // has to begin with them. empty.sql holds nothing else, which puts their cost into the
    // start-up figure.
    const std::string setup = ".timeout 5000\nPRAGMA foreign_keys=ON;\n";
    write_file(dir / "empty.sql", setup);
    std::string adds = setup, searches = setup;
    std::vector<Json> add_args, search_args;
    for (int i = 0; i < kAdds; ++i) {
        std::string cmd = "bench add " + std::to_string(i);
        add_args.push_back(
            {{"entry", {{"project_id", project}, {"command", cmd}, {"cli_name", "claude"}, {"exit_code", 0}}}});
        // The script has no BEGIN, so each INSERT commits by itself.
        adds +=
            "INSERT INTO command_history (project_id, session_id, command, cli_name, exit_code, duration_ms, "
            "timestamp) "
            "VALUES (" +
            sql_text(project) + ", NULL, " + sql_text(cmd) +
            ", 'claude', 0, NULL, CAST(strftime('%s','now') AS INTEGER));\n";
    }
    for (int i = 0; i < kSearches; ++i) {
        // The number stays below 5,000 (39 * 97 = 3783). "run 3783" matches 20 seeded rows, while
        // "run 97" also matches 970 to 979, giving 11 * 20 = 220 rows, which the shell's LIMIT
        // cuts to 100.
        std::string q = "run " + std::to_string((i * 97) % 5000);
        search_args.push_back({{"query", q}, {"projectId", project}});
        searches +=
            "SELECT id, project_id, session_id, command, cli_name, exit_code, duration_ms, timestamp "
            "FROM command_history WHERE project_id = " +
            sql_text(project) + " AND command LIKE " + sql_text("%" + q + "%") +
            " ORDER BY timestamp DESC LIMIT 100;\n";
    }
    write_file(dir / "adds.sql", adds);
    write_file(dir / "searches.sql", searches);

    // Five runs instead of three: this figure is subtracted from both shell results, so an error
    // in it would shift both.
    double startup = best_of(kRepeats + 2, [&] { return run_shell(cli_db, dir / "empty.sql"); });
    double ours_add = best_of(kRepeats, [&] {
        auto t0 = Clock::now();
        for (const auto& a : add_args) call("db_add_history", a);
        return seconds_since(t0);
    });
    // Each side has now added 3 * 300 rows to its own database, so the searches run on tables of
    // equal size. The added texts, "bench add N", contain no "run" and match none of the searches.
    double cli_add = best_of(kRepeats, [&] { return run_shell(cli_db, dir / "adds.sql"); }) - startup;
    std::size_t found = 0;
    double ours_search = best_of(kRepeats, [&] {
        auto t0 = Clock::now();
        // found adds up over all three repeats, so the printed total is three times what one pass
        // answers.
        for (const auto& a : search_args) found += call("db_search_history", a).size();
        return seconds_since(t0);
    });
    double cli_search = best_of(kRepeats, [&] { return run_shell(cli_db, dir / "searches.sql"); }) - startup;

    auto line = [](const char* what, int n, double ours, double cli) {
        // Seconds for the whole batch become milliseconds per call: 0.6 s over 300 calls prints as
        // 2.000. If subtracting the start-up leaves nothing positive for the shell, the ratio
        // prints as 0.00.
        std::printf("%-18s %4d calls  dispatcher %8.3f ms/call  sqlite3 shell %8.3f ms/call  ratio %.2f\n", what, n,
                    ours * 1000 / n, cli * 1000 / n, cli > 0 ? ours / cli : 0.0);
    };
    std::printf("command_history rows: %d (+%d added per run), shell start-up %.1f ms subtracted\n", kRows, kAdds,
                startup * 1000);
    line("db_add_history", kAdds, ours_add, cli_add);
    line("db_search_history", kSearches, ours_search, cli_search);
    std::printf("(target: ratio <= 1.50; %zu rows answered by the searches)\n", found);

    // The database is still open here; POSIX allows its files to be unlinked while in use. With
    // the error code, a failed removal does not throw or change the exit code.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
