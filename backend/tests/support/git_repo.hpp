#pragma once
// Real git for test set-up, with a known identity and none of this machine's configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace moriv::test {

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
