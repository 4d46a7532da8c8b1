#include "db/database.hpp"

#include "lib/decode.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "db/migrations.hpp"
#include "platform/file_write.hpp"
#include "platform/user_dirs.hpp"

namespace moriv::db {

namespace {

AppError fail(std::string text) { return AppError::other(std::move(text)); }

std::string os_error(int err) { return AppError::io_message(std::error_code(err, std::generic_category())); }

}  // namespace

std::optional<std::filesystem::path> config_dir() { return platform::config_dir(); }

Result<sqlite::Connection> open_configured(const std::filesystem::path& file) {
    // SQLite gives its -wal and -shm files the mode of the database file, so creating that one
    // private keeps all three private. A linked file (dotfiles kept elsewhere) is followed.
    if (auto err = platform::ensure_private_file(file))
        return std::unexpected(fail("Cannot open database: " + os_error(err.value())));

    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    auto conn = sqlite::Connection::open(file.string(), flags);
    if (!conn) return std::unexpected(fail("Cannot open database: " + conn.error().detail()));
    if (auto r = conn->set_busy_timeout(5000); !r)
        return std::unexpected(fail("Cannot open database: " + r.error().detail()));
    if (auto r = conn->execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !r)
        return std::unexpected(fail("Failed to set pragmas: " + r.error().detail()));
    // Companion files left by an earlier, less careful run; SQLite keeps them beside the real file.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(file, ec);
    if (ec) real = file;
    platform::keep_to_owner(real.string() + "-wal");
    platform::keep_to_owner(real.string() + "-shm");
    return std::move(*conn);
}

Result<std::shared_ptr<DbState>> init_at(const std::filesystem::path& folder) {
    if (auto err = platform::create_private_folders(folder))
        return std::unexpected(fail("Cannot create config dir: " + os_error(err.value())));
    std::filesystem::path file = folder / kFileName;

    auto conn = open_configured(file);
    if (!conn) return std::unexpected(conn.error());
    if (auto r = run_migrations(*conn); !r) return std::unexpected(r.error());

    spdlog::info("Database initialized at {}", debug_quoted(file.string()));
    return std::make_shared<DbState>(std::move(*conn));
}

Result<std::shared_ptr<DbState>> init() {
    auto base = config_dir();
    if (!base) return std::unexpected(fail("Cannot find config directory"));
    return init_at(*base / kFolderName);
}

}  // namespace moriv::db
