#pragma once
// The local database: where it lies, the one connection and the state that guards it.
#include <filesystem>
#include <memory>
#include <optional>

#include "db/sqlite.hpp"
#include "lib/app_error.hpp"
#include "lib/guarded.hpp"

namespace moriv {

// The one database connection of the process behind a blocking lock. A database command holds the
// lock for its whole run; an abnormal end while holding it breaks the lock for good.
class DbState {
public:
    using Lock = Guarded<sqlite::Connection>::Handle;

    explicit DbState(sqlite::Connection conn) : conn_(std::move(conn)) {}

    // The connection, or "Lock poisoned".
    Result<Lock> lock() {
        auto h = conn_.lock();
        if (!h) return std::unexpected(AppError::lock_poisoned());
        return std::move(*h);
    }

private:
    Guarded<sqlite::Connection> conn_;
};

namespace db {

inline constexpr const char* kFolderName = "moriv";
inline constexpr const char* kFileName = "moriv.db";

// `$XDG_CONFIG_HOME` when set to an absolute path, else `~/.config`; none when no home is known.
std::optional<std::filesystem::path> config_dir();

// Opens and migrates the database in the user's config folder ("moriv/moriv.db").
// Errors carry the start-up text alone (AppError::other).
Result<std::shared_ptr<DbState>> init();

// The same in a given "moriv" folder, created (mode 0700) when missing.
Result<std::shared_ptr<DbState>> init_at(const std::filesystem::path& folder);

// The connection settings alone: opened read-write-create, busy time-out, WAL and foreign keys.
Result<sqlite::Connection> open_configured(const std::filesystem::path& file);

}  // namespace db
}  // namespace moriv
