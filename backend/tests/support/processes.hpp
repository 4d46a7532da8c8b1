#pragma once
// A look at which processes of a group still run, and the bounded wait its users poll it with.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/eventually.hpp"

namespace moriv::test {

// A /proc stat line, or empty when the process is already gone (reading a vanished
// process fails with ESRCH, which stream reads would turn into an exception).
inline std::string read_proc_stat(const std::filesystem::path& stat_file) {
    std::string out;
    int fd = ::open(stat_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The threads of this process, as the kernel counts them.
inline int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Processes of a process group that are still running (zombies count as ended).
inline int live_group_members(int pgid) {
    int live = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_proc_stat(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == pgid && state != "Z" && state != "X") ++live;
    }
    return live;
}

}  // namespace moriv::test
