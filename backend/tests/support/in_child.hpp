#pragma once
// Runs a check in a forked child, for checks that change what the whole process may do (limits,
// watches, credentials) and must not leave that on the test process.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace moriv::test {

// Answers what `check` reported from the child, or "the child crashed".
inline std::string in_child(const std::function<std::string()>& check) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        std::string result = check();
        (void)!::write(report[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string result;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? result : "the child crashed";
}

}  // namespace moriv::test
