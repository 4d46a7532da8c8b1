#pragma once
// The file and git commands behind a real registry, with the events they emit captured; shared by
// the filesystem and git tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "git/commands.hpp"
#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "lib/json.hpp"
#include "ssh/state.hpp"
#include "support/commands.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace moriv::test {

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
struct CommandFixture : ::testing::Test, CommandHarness<> {
    std::shared_ptr<WatcherState> watcher = std::make_shared<WatcherState>();

    CommandFixture() {
        states->manage(std::make_shared<SshManager>());
        states->manage(watcher);
        declare(register_filesystem_commands, register_git_commands);
    }
};

}  // namespace moriv::test
