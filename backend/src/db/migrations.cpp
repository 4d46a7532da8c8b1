/*
 * Brings a database from its recorded schema version to the newest one in the list. The
 * bookkeeping table is created first, then its highest version is read once, and each later
 * migration runs in its own transaction together with the row that records it. The first failure
 * ends the run, and migrations committed before it stay, so the next start resumes at the one that
 * failed.
 */
#include "db/migrations.hpp"

#include <spdlog/spdlog.h>

#include <limits>

#include "db/ids.hpp"

namespace moriv::db {

namespace {

AppError fail(std::string text) { return AppError::other(std::move(text)); }

// The highest recorded version. A failure here stops start-up: taking it as 0 would run the first
// migration again over an existing schema.
Result<std::uint32_t> current_version(sqlite::Connection& conn) {
    // MAX over an empty table is NULL, which COALESCE turns into 0, so a new database runs
    // everything from version 1.
    auto v = conn.query_row("SELECT COALESCE(MAX(version), 0) FROM _migrations",
                            [](sqlite::Row& r) { return r.finish(r.get<std::int64_t>(0)); });
    if (!v) return std::unexpected(fail("Failed to read migration version: " + v.error().detail()));
    // The range is checked before narrowing: 4294967296 would otherwise wrap to 0 and start again
    // from the first migration.
    if (*v < 0 || *v > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(
            fail("Failed to read migration version: " + std::to_string(*v) + " is not a valid version"));
    return static_cast<std::uint32_t>(*v);
}

Result<void> apply(sqlite::Connection& conn, const Migration& m) {
    auto failed = [&](const AppError& e) {
        return fail("Migration " + std::to_string(m.version) + " (" + std::string(m.name) + ") failed: " + e.detail());
    };
    // Every early return below destroys tx uncommitted, which rolls back. A script must therefore
    // hold no BEGIN or COMMIT of its own.
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) return std::unexpected(failed(tx.error()));
    if (auto r = conn.execute_batch(std::string(m.sql)); !r) return std::unexpected(failed(r.error()));
    auto rec = conn.execute("INSERT INTO _migrations (version, name, applied_at) VALUES (?1, ?2, ?3)",
                            static_cast<std::int64_t>(m.version), m.name, now_seconds());
    if (!rec) return std::unexpected(fail("Failed to record migration: " + rec.error().detail()));
    if (auto c = tx->commit(); !c) return std::unexpected(failed(c.error()));
    return {};
}

}  // namespace

Result<void> run_migrations(sqlite::Connection& conn, std::span<const Migration> list) {
    auto created = conn.execute_batch(
        "CREATE TABLE IF NOT EXISTS _migrations ("
        "version INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL, "
        "applied_at INTEGER NOT NULL)");
    if (!created) return std::unexpected(fail("Failed to create migrations table: " + created.error().detail()));

    auto current = current_version(conn);
    if (!current) return std::unexpected(current.error());

    for (const Migration& m : list) {
        if (m.version <= *current) continue;
        if (auto r = apply(conn, m); !r) return r;
        spdlog::info("Applied migration {}: {}", m.version, m.name);
    }
    return {};
}

}  // namespace moriv::db
