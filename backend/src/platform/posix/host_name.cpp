/*
 * Reads the host name into a buffer whose last byte stays zero; failure gives an empty string.
 */
#include "platform/host_name.hpp"

#include <unistd.h>

#include <array>

namespace moriv::platform {

std::string host_name() {
    std::array<char, 256> buf{};
    if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
    return std::string(buf.data());
}

}  // namespace moriv::platform
