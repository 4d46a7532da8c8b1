#pragma once
// Bytes from the kernel's random source, for identifiers, keys and nonces.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace moriv::platform {

// Fills every byte, or fails with the errno of the source. Where the system call is missing the
// random device is read instead.
std::expected<void, int> fill_random(std::span<unsigned char> out);

// `bytes` random bytes as lower-case hex, two characters a byte.
std::expected<std::string, int> random_hex(std::size_t bytes);

}  // namespace moriv::platform
