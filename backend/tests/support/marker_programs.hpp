#pragma once
// Programs that leave a marker when they run, to show which of them a command started: each one
// touches a file named after it and passes its input (or the file it is given) through, as the
// filters, drivers and pagers a repository can name must.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace moriv::test {

class MarkerPrograms {
public:
    // The program `name`, in a folder of its own.
    std::string program(const std::string& name) const {
        fs::path p = dir_ / "bin" / name;
        write_bytes(p, "#!/bin/sh\ntouch '" + (markers_ / name).string() +
                           "'\nif [ $# -gt 0 ] && [ -f \"$1\" ]; then cat \"$1\"; else cat; fi\n");
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    // The names of those that ran since the last forget_runs(), sorted.
    std::vector<std::string> ran() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(markers_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    void forget_runs() const {
        for (const auto& e : fs::directory_iterator(markers_)) fs::remove(e.path());
    }
    // The settings by which a repository's own configuration names programs: its fsmonitor, its
    // pager, an external diff, and the textconv, diff driver and filters of the attribute
    // "hostile". Each names the marker program of its own name.
    std::vector<std::pair<std::string, std::string>> hostile_settings() const {
        return {{"core.fsmonitor", program("fsmonitor")},
                {"core.pager", program("pager")},
                {"diff.external", program("external-diff")},
                {"diff.hostile.textconv", program("textconv")},
                {"diff.hostile.command", program("diff-driver")},
                {"filter.hostile.clean", program("filter-clean")},
                {"filter.hostile.smudge", program("filter-smudge")},
                {"filter.hostile.process", program("filter-process")},
                {"filter.hostile.required", "true"}};
    }

private:
    TempDir dir_{"moriv-markers"};
    fs::path markers_ = [this] {
        fs::create_directories(dir_ / "markers");
        return dir_ / "markers";
    }();
};

}  // namespace moriv::test
