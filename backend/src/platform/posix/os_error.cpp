/*
 * Appends the number to strerror's text: 2 gives "No such file or directory (os error 2)".
 */
#include "platform/os_error.hpp"

#include <cstring>

namespace moriv::platform {

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace moriv::platform
