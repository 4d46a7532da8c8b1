#pragma once
#include <expected>
#include <string>
#include <system_error>

#include "lib/json.hpp"

namespace moriv {

// The command error of the database, file, watcher, git and SSH work. The page only ever sees its display text.
class AppError {
public:
    enum class Kind { Database, Io, LockPoisoned, NotFound, Watcher, Ssh, Sftp, ConnectionNotFound, Other };

    static AppError database(std::string sqlite_message) { return {Kind::Database, std::move(sqlite_message)}; }
    static AppError io(std::string os_message) { return {Kind::Io, std::move(os_message)}; }
    static AppError io(std::error_code ec) { return {Kind::Io, io_message(ec)}; }
    static AppError io_errno(int err) { return io(std::error_code(err, std::generic_category())); }
    static AppError lock_poisoned() { return {Kind::LockPoisoned, {}}; }
    static AppError not_found(std::string msg) { return {Kind::NotFound, std::move(msg)}; }
    static AppError watcher(std::string msg) { return {Kind::Watcher, std::move(msg)}; }
    static AppError ssh(std::string msg) { return {Kind::Ssh, std::move(msg)}; }
    static AppError sftp(std::string msg) { return {Kind::Sftp, std::move(msg)}; }
    static AppError connection_not_found(std::string id) { return {Kind::ConnectionNotFound, std::move(id)}; }
    static AppError other(std::string msg) { return {Kind::Other, std::move(msg)}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    std::string display() const;

    // The operating system's message for an error code, with its code as Rust-style "(os error N)".
    static std::string io_message(std::error_code ec);

private:
    AppError(Kind k, std::string d) : kind_(k), detail_(std::move(d)) {}
    Kind kind_;
    std::string detail_;
};

// An AppError serialises as its display text and nothing else.
inline void to_json(Json& j, const AppError& e) { j = e.display(); }

template <class T>
using Result = std::expected<T, AppError>;

// Commands of the terminal, chat, preview and academy areas report plain messages.
template <class T>
using MessageResult = std::expected<T, std::string>;

}  // namespace moriv
