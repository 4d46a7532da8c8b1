#pragma once
// The project watcher as the page runs it, on a temporary folder: its events are waited on, never
// slept for. Absence is shown with a later change that must be reported: once it arrives, an
// earlier change would have been reported too.
#include <string>
#include <vector>

#include "filesystem/watcher.hpp"
#include "support/file_commands.hpp"

namespace moriv::test {

inline std::vector<std::string> names_of(const std::vector<CapturingSink::Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name);
    return out;
}

struct Watching : CommandFixture {
    TempDir dir;
    ~Watching() override { (void)call("stop_watching", Json::object()); }
    // An event `name` for the watched root `root`, as it was given to start_watching.
    bool wait_event(const std::string& name, const std::string& root) {
        return sink->wait_for([&](const CapturingSink::Event& e) { return e.name == name && e.payload == root; });
    }
    bool wait_event(const std::string& name) { return wait_event(name, dir.str()); }
    std::size_t count(const std::string& name) {
        auto names = names_of(sink->events());
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
};

}  // namespace moriv::test
