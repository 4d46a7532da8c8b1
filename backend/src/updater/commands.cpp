/*
 * Carries the page's update commands to the updater and keeps the state between them. A check
 * stores the offered update under a new rid, a download puts the package into that entry, and an
 * install takes it out again, so the calls must come in that order with the same rid. These
 * commands post their work to the shared queue and answer through the Deferred, with failures as
 * texts. The restart command runs directly and answers only with an error.
 */
#include "updater/commands.hpp"

#include <spdlog/spdlog.h>

#include <utility>

namespace moriv {

UpdaterState::UpdaterState(updater::Config c, std::vector<std::string> a, std::filesystem::path p)
    : config(std::move(c)), args(std::move(a)), program(std::move(p)), worker("updater", 2) {}

// Posted tasks hold this state by reference, so the queue is shut down before any member is
// destroyed.
UpdaterState::~UpdaterState() { worker.shutdown(); }

namespace {

using PendingPtr = std::shared_ptr<UpdaterState::Pending>;

// Copies the shared pointer out of the map, so the caller's entry stays alive after the lock is
// gone and even after run_install erases it.
std::expected<PendingPtr, std::string> pending(UpdaterState& s, std::uint32_t rid) {
    auto all = s.updates.lock();
    if (!all) return std::unexpected("the updater's state is damaged");
    auto it = (*all)->find(rid);
    if (it == (*all)->end()) return std::unexpected("no update with id " + std::to_string(rid));
    return it->second;
}

// A missing date or body becomes null, so the page finds the same keys in every answer.
Json describe(std::uint32_t rid, const updater::Update& u) {
    return Json{{"rid", rid},
                {"currentVersion", u.current_version},
                {"version", u.version},
                {"date", u.date ? Json(*u.date) : Json(nullptr)},
                {"body", u.body ? Json(*u.body) : Json(nullptr)},
                {"rawJson", u.raw_json}};
}

void check(UpdaterState& s, Deferred answer) {
    s.worker.post([&s, answer] {
        auto r = updater::check(s.config);
        if (!r) {
            spdlog::warn("update check: {}", r.error());
            return answer(std::expected<Json, std::string>(std::unexpected(r.error())));
        }
        // No newer version is a success: the page gets null and no rid is used up.
        if (!*r) return answer(Json(nullptr));
        auto all = s.updates.lock();
        if (!all) return answer(std::expected<Json, std::string>(std::unexpected("the updater's state is damaged")));
        // Each offered update gets its own rid, even when two checks find the same version: the
        // first is 1, the next 2.
        const std::uint32_t rid = s.next_rid++;
        auto p = std::make_shared<UpdaterState::Pending>(UpdaterState::Pending{std::move(**r), std::nullopt});
        (**all)[rid] = p;
        answer(describe(rid, p->update));
    });
}

// Downloads the package into the entry and reports progress to the page. Every event carries the
// rid, so the page can tell two downloads apart.
std::expected<void, std::string> run_download(UpdaterState& s, const AppHandle& app, std::uint32_t rid,
                                              const PendingPtr& p) {
    auto bytes = updater::download(s.config, p->update, [&](const updater::Progress& e) {
        events::UpdaterDownloadProgress progress{rid, "", Json::object()};
        switch (e.event) {
            case updater::DownloadEvent::Started:
                progress.event = "Started";
                progress.data = {{"contentLength", e.content_length ? Json(*e.content_length) : Json(nullptr)}};
                break;
            case updater::DownloadEvent::Progress:
                progress.event = "Progress";
                progress.data = {{"chunkLength", e.chunk_length}};
                break;
            case updater::DownloadEvent::Finished: progress.event = "Finished"; break;
        }
        app.emit(progress);
    });
    if (!bytes) return std::unexpected(bytes.error());
    // Reached only once updater::download has verified the signature. After a failed download the
    // entry stays as it was, and the same rid can be tried again.
    p->downloaded = std::move(*bytes);
    return {};
}

// One install per download, done or failed: the package (the size of the program) is released and
// the handle forgotten, so a retried "Update now" (a fresh check and download) holds one copy at most.
std::expected<void, std::string> run_install(UpdaterState& s, std::uint32_t rid, const PendingPtr& p) {
    if (!p->downloaded) return std::unexpected("the update has not been downloaded");
    // A moved-from optional would still hold a string and count as downloaded. Exchanging it for
    // nullopt makes a later install on this entry fail with "has not been downloaded".
    const std::string package = std::move(*std::exchange(p->downloaded, std::nullopt));
    // Erased before the install runs, so a failed install also uses up the rid. The caller's
    // pointer keeps p->update valid for the next line.
    if (auto all = s.updates.lock()) (*all)->erase(rid);
    return updater::install(s.config, p->update, package, s.program);
}

void download(UpdaterState& s, AppHandle app, Arg<"rid", std::uint32_t> rid, Deferred answer) {
    s.worker.post([&s, app, id = *rid, answer] {
        auto p = pending(s, id);
        if (!p) return answer(std::expected<void, std::string>(std::unexpected(p.error())));
        auto r = run_download(s, app, id, *p);
        if (!r) spdlog::warn("update download: {}", r.error());
        answer(r);
    });
}

void install(UpdaterState& s, Arg<"rid", std::uint32_t> rid, Deferred answer) {
    s.worker.post([&s, id = *rid, answer] {
        auto p = pending(s, id);
        if (!p) return answer(std::expected<void, std::string>(std::unexpected(p.error())));
        auto r = run_install(s, id, *p);
        if (!r) spdlog::warn("update install: {}", r.error());
        answer(r);
    });
}

void download_and_install(UpdaterState& s, AppHandle app, Arg<"rid", std::uint32_t> rid, Deferred answer) {
    s.worker.post([&s, app, id = *rid, answer] {
        auto p = pending(s, id);
        if (!p) return answer(std::expected<void, std::string>(std::unexpected(p.error())));
        auto r = run_download(s, app, id, *p);
        // A failed download skips the install, and r keeps its error for the log and the answer.
        if (r) r = run_install(s, id, *p);
        if (!r) spdlog::warn("update: {}", r.error());
        answer(r);
    });
}

// Only returns when the new program cannot be started.
std::expected<void, std::string> restart(UpdaterState& s) {
    spdlog::info("Relaunching {}", s.program.string());
    return std::unexpected(updater::relaunch(s.program, s.args));
}

}  // namespace

// These handlers only queue their work and return, so Runs::Main is not held up by the network or
// the disk.
void register_updater_commands(CommandRegistry& r) {
    r.add("plugin:updater|check", Runs::Main, &check);
    r.add("plugin:updater|download", Runs::Main, &download);
    r.add("plugin:updater|install", Runs::Main, &install);
    r.add("plugin:updater|download_and_install", Runs::Main, &download_and_install);
}

void register_process_commands(CommandRegistry& r) { r.add("plugin:process|restart", Runs::Main, &restart); }

}  // namespace moriv
