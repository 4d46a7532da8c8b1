#pragma once
// Sockets for the libraries that want a raw descriptor handed to them (Asio, libssh): every one
// close-on-exec, so no child process inherits a connection.
#include <cstddef>
#include <expected>

namespace moriv::platform {

// A non-blocking stream socket of the address family; fails with the system's error number.
std::expected<int, int> open_stream_socket(int family);

// A close-on-exec copy of the descriptor; fails with the system's error number.
std::expected<int, int> duplicate_descriptor(int fd);

// Ends both directions of a connected socket without closing it: a read pending on it returns,
// and its owner closes it as usual. Safe from any thread.
void shutdown_socket(int fd);

// Writes the two pieces, in order, in one call without waiting and without a broken-pipe signal;
// answers how many bytes went (0 when the socket has no room), or the system's error number.
std::expected<std::size_t, int> send_now(int fd, const char* first, std::size_t first_len, const char* second,
                                         std::size_t second_len);

// Closes a descriptor that is ours to close.
void close_descriptor(int fd);

}  // namespace moriv::platform
