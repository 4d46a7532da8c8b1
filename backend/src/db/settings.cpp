/*
 * Reads and writes text settings, one row per key, under the database lock. Writing the removal
 * marker takes a longer path than a normal write, with SQLite's overwriting of deleted content
 * switched on around it. The row itself stays, so both readers return the marker as the value of a
 * removed key.
 */
#include "db/settings.hpp"

#include "db/ids.hpp"

namespace moriv {

// A missing key is a success holding an empty optional; an error means the read itself failed.
Result<std::optional<std::string>> db_get_setting(DbState& db, Arg<"key", std::string> key) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    return (*c)->query_optional(
        "SELECT value FROM settings WHERE key = ?1", [](sqlite::Row& r) { return r.finish(r.get<std::string>(0)); },
        *key);
}

Result<void> db_set_setting(DbState& db, Arg<"key", std::string> key, Arg<"value", std::string> value) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    // The marker replaces a secret an earlier version kept here: its text must not stay in the
    // file's free space or in the write-ahead log.
    const bool removing = *value == kRemovedSetting;
    // Must come before the write, since secure_delete affects only content deleted while it is on.
    if (removing) {
        if (auto on = (*c)->execute_batch("PRAGMA secure_delete=ON;"); !on) return std::unexpected(on.error());
    }
    auto r = (*c)->execute(
        "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(key) DO UPDATE SET value = ?2, updated_at = ?3",
        *key, *value, db::now_seconds());
    if (removing) {
        // The checkpoint runs only after a successful write, but the switch back to OFF runs
        // either way, so later ordinary writes do not keep the extra cost. Errors are therefore
        // looked at only after both calls.
        auto flushed = r ? (*c)->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);") : Result<void>{};
        auto off = (*c)->execute_batch("PRAGMA secure_delete=OFF;");
        if (!flushed) return std::unexpected(flushed.error());
        if (!off) return std::unexpected(off.error());
    }
    if (!r) return std::unexpected(r.error());
    return {};
}

Result<std::map<std::string, std::string>> db_get_all_settings(DbState& db) {
    auto c = db.lock();
    if (!c) return std::unexpected(c.error());
    using Pair = std::pair<std::string, std::string>;
    auto rows = (*c)->query_rows("SELECT key, value FROM settings", [](sqlite::Row& r) {
        Pair p{r.get<std::string>(0), r.get<std::string>(1)};
        return r.finish(std::move(p));
    });
    if (!rows) return std::unexpected(rows.error());
    std::map<std::string, std::string> out;
    for (auto& [k, v] : *rows) out.insert_or_assign(std::move(k), std::move(v));
    return out;
}

}  // namespace moriv
