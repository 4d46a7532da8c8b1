#pragma once
// A thin RAII layer over the SQLite C API. Values only ever travel as bound parameters (?1, ?2 ...);
// every failure becomes AppError::database with SQLite's own message.
//
//   auto rows = conn.query_rows("SELECT id, name FROM projects WHERE path = ?1", read_project, path);
//   auto changed = conn.execute("UPDATE projects SET name = ?1 WHERE id = ?2", name, id);
#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/app_error.hpp"
#include "platform/utf8.hpp"

namespace moriv::sqlite {

using Blob = std::vector<std::uint8_t>;

class Statement;
class Row;

// One open database connection; closed when the object goes.
class Connection {
public:
    // `flags` are sqlite3_open_v2 flags. On failure nothing stays open.
    static Result<Connection> open(const std::string& path, int flags);

    Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Result<void> set_busy_timeout(int ms);
    // Runs a script of statements one after another; stops at the first failing one.
    Result<void> execute_batch(const std::string& sql);
    Result<Statement> prepare(std::string_view sql);

    // Prepares, binds the parameters by position, runs to completion; answers the changed row count.
    template <class... P>
    Result<std::int64_t> execute(std::string_view sql, const P&... params);

    // Every row through `read` (a callable taking Row& and answering Result<T>).
    template <class F, class... P>
    auto query_rows(std::string_view sql, F&& read, const P&... params)
        -> Result<std::vector<typename std::invoke_result_t<F&, Row&>::value_type>>;

    // The first row, or none.
    template <class F, class... P>
    auto query_optional(std::string_view sql, F&& read, const P&... params)
        -> Result<std::optional<typename std::invoke_result_t<F&, Row&>::value_type>>;

    // The first row; no row fails with "Query returned no rows".
    template <class F, class... P>
    auto query_row(std::string_view sql, F&& read, const P&... params)
        -> Result<typename std::invoke_result_t<F&, Row&>::value_type>;

    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
    std::string last_error() const { return sqlite3_errmsg(db_); }
    AppError error() const { return AppError::database(last_error()); }
    sqlite3* handle() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// A read view of the current row. The first failing read is kept and later reads answer
// default values, so a record is built in one expression and checked once with finish().
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    template <class T>
    T get(int col);

    template <class T>
    Result<T> finish(T value) {
        if (error_) return std::unexpected(std::move(*error_));
        return value;
    }
    bool ok() const { return !error_; }

private:
    bool check_type(int col, int expected);
    std::string column_name(int col) const;
    void fail(std::string msg) {
        if (!error_) error_ = AppError::database(std::move(msg));
    }
    std::int64_t read_int64(int col);
    template <class I>
    I read_integer(int col);

    sqlite3_stmt* stmt_;
    std::optional<AppError> error_;
};

// A prepared statement; finalized when the object goes.
class Statement {
public:
    Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement() {
        if (stmt_) sqlite3_finalize(stmt_);
    }

    // Binds one value at a 1-based position. Supported: integers and bool (INTEGER), floating point
    // (REAL), text (string, string_view, const char*), Blob or byte span (BLOB), nullptr and empty
    // optionals (NULL).
    template <class T>
    Result<void> bind(int index, const T& value);

    template <class... P>
    Result<void> bind_all(const P&... params) {
        int i = 0;
        Result<void> r{};
        ((r ? (r = bind(++i, params), 0) : 0), ...);
        return r;
    }

    // True when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps to the end, discarding rows.
    Result<void> run();
    Row row() { return Row(stmt_); }
    int parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }
    int column_count() const { return sqlite3_column_count(stmt_); }

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Result<void> check(int rc);
    AppError error() const { return AppError::database(sqlite3_errmsg(db_)); }

    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without commit().
class Transaction {
public:
    static Result<Transaction> begin(Connection& conn);
    Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Result<void> commit();

private:
    explicit Transaction(Connection* c) : conn_(c) {}
    Connection* conn_;
};

// ---- templates ----

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
Result<void> Statement::bind(int index, const T& value) {
    int rc;
    if constexpr (detail::is_optional<T>::value) {
        if (!value) rc = sqlite3_bind_null(stmt_, index);
        else return bind(index, *value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if constexpr (std::is_same_v<T, bool>) {
        rc = sqlite3_bind_int64(stmt_, index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(sizeof(T) < 8 || std::is_signed_v<T>, "unsigned 64-bit values do not fit an SQLite INTEGER");
        rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        rc = sqlite3_bind_double(stmt_, index, static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::span<const std::uint8_t>>) {
        std::span<const std::uint8_t> b = value;
        // A zero-length blob is still a blob, not NULL.
        rc = b.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                       : sqlite3_bind_blob64(stmt_, index, b.data(), b.size(), SQLITE_TRANSIENT);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        std::string_view s = value;
        rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        static_assert(!sizeof(T), "no SQLite binding for this type");
    }
    return check(rc);
}

template <class T>
T Row::get(int col) {
    if constexpr (detail::is_optional<T>::value) {
        if (!error_ && sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
        if (error_) return std::nullopt;
        return T(get<typename T::value_type>(col));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!check_type(col, SQLITE_TEXT)) return {};
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        std::string s(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
        if (!platform::is_valid_utf8(s)) {
            fail("Invalid UTF-8 text at index: " + std::to_string(col) + ", name: " + column_name(col));
            return {};
        }
        return s;
    } else if constexpr (std::is_same_v<T, Blob>) {
        if (!check_type(col, SQLITE_BLOB)) return {};
        auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
        return Blob(p, p + sqlite3_column_bytes(stmt_, col));
    } else if constexpr (std::is_same_v<T, double>) {
        int t = sqlite3_column_type(stmt_, col);
        if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, col));
        if (!check_type(col, SQLITE_FLOAT)) return {};
        return sqlite3_column_double(stmt_, col);
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_integer<std::int64_t>(col) != 0;
    } else if constexpr (std::is_integral_v<T>) {
        return read_integer<T>(col);
    } else {
        static_assert(!sizeof(T), "no SQLite column reader for this type");
    }
}

template <class I>
I Row::read_integer(int col) {
    if (!check_type(col, SQLITE_INTEGER)) return {};
    std::int64_t v = sqlite3_column_int64(stmt_, col);
    if constexpr (!std::is_same_v<I, std::int64_t>) {
        bool fits = std::is_signed_v<I> ? (v >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
                                           v <= static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                                        : (v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<I>::max());
        if (!fits) {
            fail("Integer " + std::to_string(v) + " is out of range at index " + std::to_string(col));
            return {};
        }
    }
    return static_cast<I>(v);
}

template <class... P>
Result<std::int64_t> Connection::execute(std::string_view sql, const P&... params) {
    auto st = prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_all(params...); !b) return std::unexpected(b.error());
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    return changes();
}

template <class F, class... P>
auto Connection::query_rows(std::string_view sql, F&& read, const P&... params)
    -> Result<std::vector<typename std::invoke_result_t<F&, Row&>::value_type>> {
    using T = typename std::invoke_result_t<F&, Row&>::value_type;
    auto st = prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_all(params...); !b) return std::unexpected(b.error());
    std::vector<T> out;
    for (;;) {
        auto more = st->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        Row row = st->row();
        auto item = read(row);
        if (!item) return std::unexpected(item.error());
        out.push_back(std::move(*item));
    }
    return out;
}

template <class F, class... P>
auto Connection::query_optional(std::string_view sql, F&& read, const P&... params)
    -> Result<std::optional<typename std::invoke_result_t<F&, Row&>::value_type>> {
    using T = typename std::invoke_result_t<F&, Row&>::value_type;
    auto st = prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_all(params...); !b) return std::unexpected(b.error());
    auto more = st->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<T>{};
    Row row = st->row();
    auto item = read(row);
    if (!item) return std::unexpected(item.error());
    return std::optional<T>(std::move(*item));
}

template <class F, class... P>
auto Connection::query_row(std::string_view sql, F&& read, const P&... params)
    -> Result<typename std::invoke_result_t<F&, Row&>::value_type> {
    auto r = query_optional(sql, std::forward<F>(read), params...);
    if (!r) return std::unexpected(r.error());
    if (!*r) return std::unexpected(AppError::database("Query returned no rows"));
    return std::move(**r);
}

}  // namespace moriv::sqlite
