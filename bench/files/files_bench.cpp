// The file and git commands through the dispatcher, each against a baseline timed in the same run:
//   1. get_project_stats over 100,000 files in 5,000 folders, against `find -type f | wc -l` plus
//      `du -sb` over the same tree (target: at most 1.5 times the baseline);
//   2. read_dir of one folder with 10,000 entries (the time alone);
//   3. get_git_info on a repository of 20,000 files, against `git status --porcelain` alone
//      (target: at most 1.2 times the baseline).
//
//   bench_files [folder] [--git-only]    (default: the system temp folder; the generated trees are
//                                        removed after; --git-only runs the third part alone)
//
// Every side runs once to warm the caches, then a few times; the best and the median are printed.
// Benchmarks never fail: a figure that cannot be taken is reported as such.
#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "git/commands.hpp"
#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "platform/process.hpp"
#include "ssh/state.hpp"

using namespace moriv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 99;      // 50 + 50 * 99 = 5,000 folders
constexpr int kFilesPerFolder = 20;  // 5,000 * 20 = 100,000 files
constexpr int kListingEntries = 10'000;
constexpr int kRepoFolders = 200;
constexpr int kRepoFilesPerFolder = 100;  // 20,000 files
constexpr int kRuns = 5;

const char* const kExtensions[] = {"ts", "tsx", "rs", "md", "json", "css", "py", "go", "txt", "c", "h", "TOML"};

// Gives the AppHandle somewhere to send events and drops them, so no output from events mixes with
// the figures.
class NullSink : public EventSink {
public:
    void emit(std::string_view, Json) override {}
};

// Both values are in seconds. A negative best marks a measurement that failed, and callers test it
// before printing.
struct Timing {
    double best = 0;
    double median = 0;
};

// The result of the warm-up is ignored, since a lasting failure shows up again in the timed loop,
// where one failed run gives up the whole measurement. The median is the element at size / 2: the
// third of 5 sorted times, or the eleventh of 20. runs must be at least 1, because front() needs
// an element.
Timing time_runs(int runs, const std::function<bool()>& run) {
    (void)run();  // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        if (!run()) return {-1, -1};
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

std::string ms(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f ms", seconds * 1000);
    return buf;
}

// Two decimals, with 0.00 standing for a baseline that is not positive, which avoids a division by
// zero.
std::string ratio(double a, double b) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", b > 0 ? a / b : 0.0);
    return buf;
}

// Replaces any existing content through O_TRUNC, which bench_git_info uses to shrink files already
// committed. A short write counts as failure, and a size of 0 simply leaves an empty file.
bool write_file(const fs::path& p, std::size_t size) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string bytes(size, 'x');
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close comes first in the condition so that the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

// For the set-up steps, where a non-zero exit status is a failure too. The message is the
// program's own error output if it ran, or the reason it could not be run.
bool run_quiet(std::vector<std::string> argv, const fs::path& cwd) {
    auto r = platform::run_process({.argv = std::move(argv), .cwd = cwd, .timeout = std::chrono::minutes(5)});
    if (!r || r->status != 0) {
        std::cerr << "  set-up command failed: " << (r ? r->err : r.error().message()) << "\n";
        return false;
    }
    return true;
}

// One dispatcher shared by all three parts. The state objects are managed before the registry is
// built and the commands are registered, so they are in place before the first call.
struct Commands {
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::unique_ptr<CommandRegistry> registry;

    Commands() {
        states->manage(std::make_shared<SshManager>());
        states->manage(std::make_shared<WatcherState>());
        registry =
            std::make_unique<CommandRegistry>(states, AppHandle(std::make_shared<NullSink>()), inline_executors());
        register_filesystem_commands(*registry);
        register_git_commands(*registry);
    }
    Answer call(const std::string& name, Json args) {
        // Starting from an error means that a handler that never calls back is reported as a
        // failure. The callback writes to this local by reference, so the answer has to arrive
        // before dispatch returns; the inline executors are there for that. Unlike an exit, the
        // returned error lets the caller report it and go on to the next part.
        Answer got = std::unexpected(std::string("no answer"));
        registry->dispatch(name, std::move(args), [&](Answer a) { got = std::move(a); });
        return got;
    }
};

void bench_stats(Commands& c, const fs::path& base) {
    std::cout << "get_project_stats: " << kTopFolders * (kSubFolders + 1) << " folders, "
              << kTopFolders * (kSubFolders + 1) * kFilesPerFolder << " files\n";
    fs::path root = base / "stats-tree";
    // The fixed seed yields the same sequence of extensions and sizes on each run, so the trees
    // are comparable between runs.
    std::mt19937 rng(42);
    for (int t = 0; t < kTopFolders; ++t) {
        fs::path top = root / ("pkg" + std::to_string(t));
        // The round with s = -1 fills the top folder itself. Each top folder thus counts as 1 + 99
        // = 100 folders, which is the kSubFolders + 1 in the heading.
        for (int s = -1; s < kSubFolders; ++s) {
            fs::path folder = s < 0 ? top : top / ("mod" + std::to_string(s));
            fs::create_directories(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                // The index f keeps names unique within a folder, whatever extension is drawn.
                std::string name = "file" + std::to_string(f) + "." + kExtensions[rng() % std::size(kExtensions)];
                // Sizes run from 0 to 511 bytes, so empty files occur as well.
                if (!write_file(folder / name, rng() % 512)) {
                    std::cout << "  cannot generate the tree\n";
                    // The partly built tree stays behind here; main removes it together with base.
                    return;
                }
            }
        }
    }
    Json args = {{"path", root.string()}, {"connectionId", nullptr}};
    Json answer;
    Timing ours = time_runs(kRuns, [&] {
        auto a = c.call("get_project_stats", args);
        // Keeps the latest answer so that its totals can be printed next to the timings, outside
        // the timed runs.
        if (a) answer = *a;
        return a.has_value();
    });
    Timing find_wc = time_runs(kRuns, [&] {
        // The path is passed as an argument: the second "sh" fills $0 and the path becomes $1.
        // Quoted like this, spaces or quotes in the path are not interpreted by the shell.
        return platform::run_process({.argv = {"sh", "-c", "find \"$1\" -type f | wc -l", "sh", root.string()}})
            .has_value();
    });
    Timing du =
        time_runs(kRuns, [&] { return platform::run_process({.argv = {"du", "-sb", root.string()}}).has_value(); });
    if (ours.best < 0 || find_wc.best < 0 || du.best < 0) {
        std::cout << "  a run failed\n";
    } else {
        std::cout << "  answer: totalFiles " << answer["totalFiles"] << ", totalDirs " << answer["totalDirs"]
                  << ", totalSizeBytes " << answer["totalSizeBytes"] << "\n";
        std::cout << "  get_project_stats   best " << ms(ours.best) << ", median " << ms(ours.median) << "\n";
        std::cout << "  find | wc -l        best " << ms(find_wc.best) << ", median " << ms(find_wc.median) << "\n";
        std::cout << "  du -sb              best " << ms(du.best) << ", median " << ms(du.median) << "\n";
        // The baseline is the sum of both programs, as together they gather what the command
        // answers in one call. With 300 ms against 120 ms + 130 ms the ratio is 1.20.
        std::cout << "  ratio (best)   " << ratio(ours.best, find_wc.best + du.best) << "   target <= 1.5\n";
        std::cout << "  ratio (median) " << ratio(ours.median, find_wc.median + du.median) << "\n";
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

void bench_read_dir(Commands& c, const fs::path& base) {
    std::cout << "read_dir: one folder with " << kListingEntries << " entries (a tenth of them folders)\n";
    fs::path root = base / "listing";
    fs::create_directories(root);
    for (int i = 0; i < kListingEntries; ++i) {
        // 7919 shares no factor with 10,000, so the products modulo 10,000 visit each number once:
        // 0, 7919, 5838, 3757 and so on. Names stay unique but are not created in sorted order.
        // The largest product, about 79 million, fits an int. Changing kListingEntries to a
        // multiple of 7919 would produce duplicates.
        std::string name = "entry-" + std::to_string(i * 7919 % kListingEntries);
        // Each tenth entry is a folder without extension. create_directory answers false for a
        // folder that already exists, so a repeated name would end the set-up.
        bool ok = i % 10 == 0 ? fs::create_directory(root / name) : write_file(root / (name + ".txt"), 16);
        if (!ok) {
            std::cout << "  cannot generate the folder\n";
            return;
        }
    }
    Json args = {{"path", root.string()}, {"connectionId", nullptr}};
    std::size_t entries = 0;
    // Twenty timed runs instead of five, as a single listing is a short operation.
    Timing t = time_runs(kRuns * 4, [&] {
        auto a = c.call("read_dir", args);
        if (a) entries = a->size();
        return a.has_value();
    });
    if (t.best < 0) std::cout << "  a run failed\n";
    else std::cout << "  " << entries << " entries: best " << ms(t.best) << ", median " << ms(t.median) << "\n";
    std::error_code ec;
    fs::remove_all(root, ec);
}

void bench_git_info(Commands& c, const fs::path& base) {
    std::cout << "get_git_info: a repository of " << kRepoFolders * kRepoFilesPerFolder << " files\n";
    fs::path repo = base / "repo";
    fs::create_directories(repo);
    for (int d = 0; d < kRepoFolders; ++d) {
        fs::path folder = repo / ("dir" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < kRepoFilesPerFolder; ++f) {
            if (!write_file(folder / ("f" + std::to_string(f) + ".txt"), 64 + f)) {
                std::cout << "  cannot generate the repository\n";
                return;
            }
        }
    }
    // The steps stop at the first failure, and run_quiet has then already printed the reason. The
    // commit takes its identity from the configuration file that main writes.
    if (!run_quiet({"git", "init", "-q"}, repo) || !run_quiet({"git", "add", "-A"}, repo) ||
        !run_quiet({"git", "commit", "-q", "-m", "generated"}, repo))
        return;
    // A few changes, so the status has something to list.
    for (int i = 0; i < 20; ++i) write_file(repo / ("dir" + std::to_string(i)) / "f0.txt", 10);
    // The loop above cuts f0.txt in dir0 to dir19 from 64 bytes to 10, so git sees them as
    // modified. With these 10 untracked files, the status has 30 paths to list.
    for (int i = 0; i < 10; ++i) write_file(repo / ("new" + std::to_string(i) + ".txt"), 10);
    run_quiet({"git", "status", "--porcelain"}, repo);  // refreshes the index once for both sides

    Json args = {{"path", repo.string()}, {"connectionId", nullptr}};
    Json answer;
    auto summary = [&] {
        auto a = c.call("get_git_info", args);
        if (a) answer = *a;
        return a.has_value();
    };
    auto bare_status = [&] {
        auto r = platform::run_process({.argv = {"git", "status", "--porcelain"}, .cwd = repo});
        return r && r->status == 0;
    };
    Timing ours = time_runs(kRuns, summary);
    Timing status = time_runs(kRuns, bare_status);
    // Side by side, one of each in turn: steadier than two medians when the machine's load drifts.
    std::vector<double> paired;
    // The two best values do not change inside the loop, so it runs either 20 times or not at all.
    // paired is therefore filled whenever the printing branch below reads its middle element.
    for (int i = 0; i < kRuns * 4 && ours.best >= 0 && status.best >= 0; ++i) {
        auto t0 = Clock::now();
        summary();
        auto t1 = Clock::now();
        bare_status();
        auto t2 = Clock::now();
        // t1 ends one run and starts the other, leaving no gap between them. Dividing two
        // durations gives a plain number: 60 ms against 50 ms is 1.2.
        paired.push_back(std::chrono::duration<double>(t1 - t0) / std::chrono::duration<double>(t2 - t1));
    }
    std::sort(paired.begin(), paired.end());
    if (ours.best < 0 || status.best < 0) {
        std::cout << "  a run failed\n";
    } else {
        std::cout << "  answer: isGit " << answer["isGit"] << ", changedCount " << answer["changedCount"] << "\n";
        std::cout << "  get_git_info              best " << ms(ours.best) << ", median " << ms(ours.median) << "\n";
        std::cout << "  git status --porcelain    best " << ms(status.best) << ", median " << ms(status.median) << "\n";
        std::cout << "  ratio (best)   " << ratio(ours.best, status.best) << "   target <= 1.2\n";
        std::cout << "  ratio (median) " << ratio(ours.median, status.median) << "\n";
        // The value is a ratio already; dividing by 1.0 only borrows the two-decimal format.
        std::cout << "  ratio (median of " << paired.size() << " side-by-side pairs) "
                  << ratio(paired[paired.size() / 2], 1.0) << "\n";
        // Where the summary's time goes: each of its git runs alone, as the summary runs it (the
        // filter settings are read only from a repository whose own configuration may define some;
        // the log line runs beside the status).
        const std::vector<std::vector<std::string>> queries = {
            {"config", "--show-scope", "-z", "--get-regexp", "^filter\\."},
            {"status", "--porcelain=v2", "--branch", "--ahead-behind", "-z"},
            {"log", "-1", "--no-show-signature", "--format=%h%x00%s%x00%cr"}};
        // The cost of starting and reaping a program that does nothing. It is contained in each of
        // the git figures below.
        Timing floor = time_runs(kRuns, [&] { return platform::run_process({.argv = {"true"}}).has_value(); });
        std::cout << "    (starting any program here: `true` best " << ms(floor.best) << ")\n";
        for (const auto& q : queries) {
            // --no-optional-locks keeps git status from writing a refreshed index back, so these
            // runs do not alter the repository for one another.
            std::vector<std::string> argv = {"git", "--no-optional-locks", "-c", "core.fsmonitor=false"};
            argv.insert(argv.end(), q.begin(), q.end());
            // Only whether the program could be run is tested, not its status: git config
            // --get-regexp exits with 1 when no setting matches, which is normal for this
            // repository.
            Timing t = time_runs(kRuns, [&] { return platform::run_process({.argv = argv, .cwd = repo}).has_value(); });
            std::string words;
            for (const auto& w : q) words += (words.empty() ? "" : " ") + w;
            // Pads the words to 50 columns so the times line up. The length test also keeps the
            // unsigned subtraction from wrapping: the config query has 45 characters and gets 5
            // spaces, the log query has 51 and gets one.
            std::cout << "    " << words << std::string(words.size() < 50 ? 50 - words.size() : 1, ' ') << "best "
                      << ms(t.best) << "\n";
        }
    }
    std::error_code ec;
    fs::remove_all(repo, ec);
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    bool git_only = false;
    fs::path parent = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--git-only") git_only = true;
        else parent = argv[i];
    }
    std::random_device rd;
    // The random suffix keeps runs that share a parent folder apart, and everything generated goes
    // below this one folder.
    fs::path base = parent / ("moriv-bench-files-" + std::to_string(rd()));
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) {
        std::cout << "cannot create " << base << ": " << ec.message() << "\n";
        return 0;
    }
    // Git with a known identity and none of this machine's configuration.
    fs::path gitconfig = base / "gitconfig";
    {
        FILE* f = std::fopen(gitconfig.c_str(), "w");
        if (f) {
            // git commit refuses to work without an identity, and with signing off it does not ask
            // for a key. The file lies beside the repository, not in it, so it never shows up in
            // the status.
            std::fputs("[user]\n\tname = Bench\n\temail = bench@example.invalid\n[commit]\n\tgpgsign = false\n", f);
            std::fclose(f);
        }
    }
    ::setenv("GIT_CONFIG_GLOBAL", gitconfig.c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);

    // Created after the environment is set, so git processes started from here on can inherit
    // those settings.
    Commands commands;
    if (!git_only) {
        bench_stats(commands, base);
        bench_read_dir(commands, base);
    }
    bench_git_info(commands, base);
    // Also clears what a part left behind when it returned early, along with the git configuration
    // file.
    fs::remove_all(base, ec);
    return 0;
}
