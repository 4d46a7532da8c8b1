#pragma once
// Shared helpers of the file and git tests: temporary folders, files, a captured event sink.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "git/commands.hpp"
#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "lib/json.hpp"
#include "platform/process.hpp"
#include "ssh/state.hpp"

namespace moriv::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("moriv-files-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Restore permissions a test may have taken away, so the tree can be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

inline void write_bytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Records every event; waits are bounded.
class CapturingSink : public EventSink {
public:
    struct Event {
        std::string name;
        Json payload;
    };
    void emit(std::string_view event, Json payload) override {
        std::lock_guard<std::mutex> l(m_);
        events_.push_back({std::string(event), std::move(payload)});
        cv_.notify_all();
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> l(m_);
        return events_;
    }
    void clear() {
        std::lock_guard<std::mutex> l(m_);
        events_.clear();
    }
    // True when some event satisfies pred within the bound.
    template <class Pred>
    bool wait_for(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, bound, [&] {
            for (const auto& e : events_)
                if (pred(e)) return true;
            return false;
        });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// Permissions do not bind root, so as root the check runs in a child that has become "nobody".
// The check returns an empty text when it passes, else what went wrong.
template <class Check>
std::string without_privileges(const std::vector<fs::path>& give_to_nobody, Check check) {
    if (::geteuid() != 0) return check();
    for (const auto& p : give_to_nobody) {
        if (::lchown(p.c_str(), 65534, 65534) != 0) return "cannot hand " + p.string() + " over";
    }
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        std::string failure;
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) failure = "cannot become nobody";
        else failure = check();
        (void)!::write(report[1], failure.data(), failure.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string failure;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) failure.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the unprivileged check crashed";
    return failure;
}

// The file and git commands behind a real registry, run inline; events are captured.
struct CommandFixture : ::testing::Test {
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::shared_ptr<WatcherState> watcher = std::make_shared<WatcherState>();
    std::unique_ptr<CommandRegistry> registry;

    CommandFixture() {
        states->manage(std::make_shared<SshManager>());
        states->manage(watcher);
        registry = std::make_unique<CommandRegistry>(states, AppHandle(sink), inline_executors());
        register_filesystem_commands(*registry);
        register_git_commands(*registry);
    }

    Answer call(const std::string& name, Json args) {
        std::optional<Answer> got;
        int answers = 0;
        bool known = registry->dispatch(name, std::move(args), [&](Answer a) {
            got = std::move(a);
            ++answers;
        });
        EXPECT_TRUE(known) << name;
        EXPECT_EQ(answers, 1) << name;
        return got.value_or(std::unexpected(std::string("no answer")));
    }
    Json ok(const std::string& name, Json args) {
        auto a = call(name, std::move(args));
        EXPECT_TRUE(a.has_value()) << name << ": " << (a ? "" : a.error());
        return a ? *a : Json();
    }
    std::string err(const std::string& name, Json args) {
        auto a = call(name, std::move(args));
        EXPECT_FALSE(a.has_value()) << name << " answered " << (a ? a->dump() : "");
        return a ? std::string() : a.error();
    }
};

// Git with a known identity and no user or system configuration of this machine.
inline void isolate_git() {
    static TempDir* home = [] {
        auto* dir = new TempDir();
        write_bytes(dir->path() / "gitconfig",
                    "[user]\n\tname = Moriv Test\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n"
                    "[commit]\n\tgpgsign = false\n");
        ::setenv("HOME", dir->str().c_str(), 1);
        ::setenv("GIT_CONFIG_GLOBAL", (dir->path() / "gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        return dir;
    }();
    (void)home;
}

// Runs git for test set-up; fails the test when git fails.
inline std::string git(const fs::path& repo, std::vector<std::string> args) {
    isolate_git();
    args.insert(args.begin(), "git");
    auto r = platform::run_process({.argv = args, .cwd = repo, .timeout = std::chrono::seconds(20)});
    EXPECT_TRUE(r && r->status == 0) << (r ? r->err : r.error().message());
    return r ? r->out : std::string();
}

inline void init_repo(const fs::path& repo) {
    fs::create_directories(repo);
    git(repo, {"init", "-q"});
}

}  // namespace moriv::test
