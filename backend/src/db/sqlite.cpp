/*
 * Implements the parts of the SQLite wrapper that need no templates: opening and closing, running
 * scripts, preparing and stepping statements, checking column types, and transactions. SQLite
 * result codes become Result values here, with the message copied before the handle or buffer that
 * owns it is released. Queries from the header's templates pass through prepare and step, while
 * scripts and transaction commands go through execute_batch.
 */
#include "db/sqlite.hpp"

namespace moriv::sqlite {

// ---- Connection ----

Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives back a handle even when opening fails; it carries the message and
        // must still be closed. It is null only when memory ran out, and closing null does
        // nothing.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return std::unexpected(AppError::database(std::move(msg)));
    }
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    if (db_) sqlite3_close_v2(db_);
}

Result<void> Connection::set_busy_timeout(int ms) {
    if (sqlite3_busy_timeout(db_, ms) != SQLITE_OK) return std::unexpected(error());
    return {};
}

Result<void> Connection::execute_batch(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The text in err belongs to SQLite's allocator, so it is copied before sqlite3_free.
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        return std::unexpected(AppError::database(std::move(msg)));
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed along, so the view needs no terminating zero.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(error());
    }
    // Empty text or a lone comment compiles without error but yields no statement.
    if (!stmt) return std::unexpected(AppError::database("not an SQL statement"));
    // A second statement in the text would be silently ignored; refuse it instead.
    for (const char* t = tail; t && t < sql.data() + sql.size(); ++t) {
        // "SELECT 1; " passes, as only blanks and semicolons follow; "SELECT 1; SELECT 2" is
        // refused at the second S. A comment after the semicolon is refused as well.
        if (*t != ' ' && *t != '\n' && *t != '\t' && *t != '\r' && *t != ';') {
            sqlite3_finalize(stmt);
            return std::unexpected(AppError::database("Multiple statements provided"));
        }
    }
    return Statement(db_, stmt);
}

// ---- Statement ----

Result<void> Statement::check(int rc) {
    if (rc == SQLITE_OK) return {};
    return std::unexpected(error());
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(error());
}

Result<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return std::unexpected(r.error());
        if (!*r) return {};
    }
}

// ---- Row ----

namespace {
const char* type_name(int t) {
    switch (t) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}
}  // namespace

std::string Row::column_name(int col) const {
    const char* n = sqlite3_column_name(stmt_, col);
    return n ? n : "";
}

// An earlier error ends the check at once, so the first failure is the one reported. The stored
// type must match exactly, with no conversion by SQLite: a NULL read as a plain integer fails with
// "Invalid column type Null", and the message gives the index and column name.
bool Row::check_type(int col, int expected) {
    if (error_) return false;
    if (col < 0 || col >= sqlite3_column_count(stmt_)) {
        fail("Invalid column index: " + std::to_string(col));
        return false;
    }
    int t = sqlite3_column_type(stmt_, col);
    if (t == expected) return true;
    fail(std::string("Invalid column type ") + type_name(t) + " at index: " + std::to_string(col) +
         ", name: " + column_name(col));
    return false;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn) {
    // IMMEDIATE takes the write lock at the start, so a clash with another writer shows up here
    // and not halfway through the work.
    if (auto r = conn.execute_batch("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    return Transaction(&conn);
}

Result<void> Transaction::commit() {
    // Clearing conn_ first leaves the destructor nothing to roll back, and means commit may be
    // called only once.
    Connection* c = std::exchange(conn_, nullptr);
    if (auto r = c->execute_batch("COMMIT"); !r) {
        // A failed COMMIT, for instance on a busy database, can leave the transaction open;
        // without this the connection would stay inside it.
        if (c->in_transaction()) (void)c->execute_batch("ROLLBACK");
        return r;
    }
    return {};
}

Transaction::~Transaction() {
    // SQLite may already have rolled back by itself after some errors.
    if (conn_ && conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
}

}  // namespace moriv::sqlite
