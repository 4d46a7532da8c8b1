/*
 * Keeps the table of events the program can send and turns it into JSON. Entries come from the
 * initialisers of event_detail::listed, which run list_event before main; the readers then see the
 * table sorted by name.
 */
#include "lib/event.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <exception>

namespace moriv {

namespace {
// A local static is built on first use, so it exists whichever file's initialiser registers first.
std::map<std::string, ListedEvent, std::less<>>& events() {
    static std::map<std::string, ListedEvent, std::less<>> all;
    return all;
}
}  // namespace

const std::map<std::string, ListedEvent, std::less<>>& listed_events() { return events(); }

Json describe_events() {
    Json out = Json::array();
    for (const auto& [name, e] : events())
        out.push_back(Json{{"name", name}, {"payload", e.payload}, {"records", e.records}});
    return out;
}

namespace event_detail {
void log_undelivered(std::string_view event, const std::exception& e) {
    spdlog::debug("event {} not delivered: {}", event, e.what());
}

void list_event(std::string_view name, Json (*describe)(TypeCatalog&)) {
    TypeCatalog used;
    ListedEvent e{describe(used), Json::array()};
    for (const auto& [record, description] : used.records()) e.records.push_back(description);
    // Inserting copies e, leaving it whole for the comparison below. Two types may share a name if
    // payload and records agree.
    auto [it, inserted] = events().try_emplace(std::string(name), e);
    if (!inserted && (it->second.payload != e.payload || it->second.records != e.records)) {
        // Before main: nothing could catch an exception.
        std::fprintf(stderr, "two different events are named %.*s\n", static_cast<int>(name.size()), name.data());
        std::terminate();
    }
}
}  // namespace event_detail

}  // namespace moriv
