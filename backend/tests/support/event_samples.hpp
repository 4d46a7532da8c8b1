#pragma once
// The events the back-end tests saw, for the page's contract test, which checks each payload
// against the type the command list gives for its event, key for key, as it checks answers (see
// answer_samples.hpp). Each recording sink writes, as it goes, a few payloads of each declared
// event (one per shape, strings shortened) into <samples>/events/<Suite>.<Test>[.n].json:
// [{"event", "payload"}]. A test that failed writes none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lib/event.hpp"
#include "lib/json.hpp"

namespace moriv::test {

struct Event {
    std::string name;
    Json payload;
};

namespace event_samples {

// The payload's form: its keys and the kinds of their values, not the values.
inline std::string shape(const Json& v) {
    if (v.is_object()) {
        std::string out = "{";
        std::map<std::string, std::string> fields;
        for (const auto& [k, inner] : v.items()) fields[k] = shape(inner);
        for (const auto& [k, s] : fields) out += k + ":" + s + ",";
        return out + "}";
    }
    if (v.is_array()) {
        std::set<std::string> kinds;
        for (std::size_t i = 0; i < v.size() && i < 3; ++i) kinds.insert(shape(v[i]));
        std::string out = "[";
        for (const auto& k : kinds) out += k + ",";
        return out + "]";
    }
    if (v.is_number_integer()) return v.is_number_unsigned() || v.get<std::int64_t>() >= 0 ? "u" : "i";
    return v.type_name();
}

inline Json shortened(Json v) {
    if (v.is_string() && v.get_ref<const std::string&>().size() > 80) {
        const auto& text = v.get_ref<const std::string&>();
        std::size_t end = 80;  // not inside a character
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        v = text.substr(0, end);
    } else if (v.is_structured())
        for (auto& inner : v) inner = shortened(std::move(inner));
    return v;
}

// The last owner of a sink can be a worker thread of the pool that ends it while the program's
// statics, Google Test's among them, are being destroyed. What such a late sink needs of Google
// Test is read once as the program starts to exit, before any of that goes.
struct AtExit {
    std::atomic<bool> exiting{false};
    bool failed = false;
    std::string name;
};
inline AtExit& at_exit() {
    static auto& state = *new AtExit;  // never destroyed
    return state;
}
// Called as each sink is made: the handler registered after Google Test's own statics runs
// before they are destroyed.
inline void note_exit_once() {
    static const bool registered = (std::atexit([] {
                                        auto& s = at_exit();
                                        s.failed = ::testing::UnitTest::GetInstance()->Failed();
                                        s.name = "after." + std::string(GTEST_FLAG_GET(filter));
                                        s.exiting = true;
                                    }),
                                    true);
    (void)registered;
}

// Whether the test that owns a sink failed (then it writes no samples).
inline bool sink_test_failed() {
    auto& s = at_exit();
    return s.exiting ? s.failed : ::testing::Test::HasFailure();
}

inline std::filesystem::path file_for_this_test() {
    // A sink that outlives its test (one shared by a program's tests) is named by the tests the
    // program was asked to run: under ctest, one each.
    std::string name;
    if (auto& s = at_exit(); s.exiting) name = s.name;
    else if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(info->test_suite_name()) + "." + info->name();
    else name = "after." + std::string(GTEST_FLAG_GET(filter));
    // Never destroyed, and locked: the last owner of a sink can be a worker thread of the pool,
    // ending it while the program's statics are being destroyed.
    static auto& sinks = *new std::map<std::string, int>;
    static auto& sinks_lock = *new std::mutex;
    int n;
    {
        std::lock_guard l(sinks_lock);
        n = sinks[name]++;
    }
    std::filesystem::path dir;
    if (const char* d = std::getenv("MORIV_CONTRACT_SAMPLES"); d && *d) dir = d;
#ifdef MORIV_CONTRACT_SAMPLES_DIR
    else dir = MORIV_CONTRACT_SAMPLES_DIR;
#endif
    if (dir.empty()) return {};
    for (char& c : name)
        if (c == '/' || c == '*' || c == ':' || c == '?') c = '_';
    return dir / "events" / (name + (n ? "." + std::to_string(n) : "") + ".json");
}

}  // namespace event_samples

inline void write_event_samples(const std::vector<Event>& events) {
    constexpr std::size_t kShapesPerEvent = 4;
    if (event_samples::sink_test_failed()) return;
    const auto& declared = listed_events();
    std::map<std::string, std::set<std::string>> seen;
    Json samples = Json::array();
    for (const auto& e : events) {
        if (!declared.contains(e.name)) continue;  // a page's own event, passed on by plugin:event|emit
        auto& shapes = seen[e.name];
        if (shapes.size() >= kShapesPerEvent || !shapes.insert(event_samples::shape(e.payload)).second) continue;
        samples.push_back(Json{{"event", e.name}, {"payload", event_samples::shortened(e.payload)}});
    }
    if (samples.empty()) return;
    std::filesystem::path file = event_samples::file_for_this_test();
    if (file.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Whole files only: the contract test may read the folder while other tests still run.
    std::filesystem::path part = file;
    part += ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << samples.dump(1, ' ', false, Json::error_handler_t::replace) << "\n";
    }
    std::filesystem::rename(part, file, ec);
}

}  // namespace moriv::test
