/*
 * Builds the text shown for an error: a prefix chosen by its kind, then the stored detail, except
 * that a poisoned lock has fixed text.
 */
#include "lib/app_error.hpp"

#include "platform/os_error.hpp"

namespace moriv {

std::string AppError::io_message(std::error_code ec) {
    // Only these two categories hold operating system codes; a number from another category would
    // pick an unrelated system message, so that category words its own.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return platform::os_error_text(ec.value());
    return ec.message();
}

std::string AppError::display() const {
    switch (kind_) {
        case Kind::Database: return "Database error: " + detail_;
        case Kind::Io: return "IO error: " + detail_;
        case Kind::LockPoisoned: return "Lock poisoned";
        case Kind::NotFound: return "Not found: " + detail_;
        case Kind::Watcher: return "Watcher error: " + detail_;
        case Kind::Ssh: return "SSH error: " + detail_;
        case Kind::Sftp: return "SFTP error: " + detail_;
        case Kind::ConnectionNotFound: return "Connection not found: " + detail_;
        case Kind::Other: return detail_;
    }
    return detail_;
}

}  // namespace moriv
