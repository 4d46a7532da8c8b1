/*
 * Gives tests a throwaway folder on the real disk, byte-exact file access and a record of emitted
 * events. A test builds its tree with write_bytes below a TempDir, lets the code under test work
 * on it, then checks the disk or the sink. One mutex guards the event list, so a test may wait on
 * one thread while events are emitted on another.
 */
#pragma once
// Shared helpers of the file and git tests: temporary folders, files, a captured event sink.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/json.hpp"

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
            // Access is added while the iterator still stands on the folder, because the following
            // increment is what opens it. Links are passed over, since changing permissions
            // through one would change its target.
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
    // Reading runs to the end of the stream and ignores the reported size, so /proc files come
    // back whole. A file that cannot be opened gives an empty string.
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
        // Events recorded before the call count too, so call clear() first when only later ones
        // matter. pred runs with m_ held and must not call back into this sink: the mutex is not
        // recursive.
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

}  // namespace moriv::test
