#pragma once
// The byte streams of the app's scheme (byte_stream_route.hpp) through a second door: a WebSocket
// server on 127.0.0.1 that sends each stream in binary messages as large as what is waiting, up
// to kByteSocketMaxMessage, from the worker pool instead of the GTK main thread. WebKit reads a
// scheme response 8 KiB at a time on the main thread, each piece sent on to the web process by
// itself; a socket's messages go straight to the web process.
//
// A client asks for /<token>/<name>/<key> with the Host 127.0.0.1:{port} and the Origin of the
// app's pages; anything else is refused before the upgrade. At most kByteSocketMaxConnections
// streams are open at once; a client that has not finished its handshake within
// kByteSocketHandshakeTime is closed. Each stream ends its connection with a normal close.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace moriv::shell {

inline constexpr std::size_t kByteSocketMaxConnections = 64;
inline constexpr std::size_t kByteSocketMaxPending = 16;
inline constexpr std::chrono::seconds kByteSocketHandshakeTime{3};
inline constexpr std::size_t kByteSocketMaxMessage = 256u << 10;
// How long a flood's message waits for more to fill it (after a message of ByteStream::kWakeBytes
// or more).
inline constexpr std::chrono::milliseconds kByteSocketGather{4};

class ByteStreamSocket {
public:
    // `origin` is the only Origin a client may come from. Fails with "bind failed: {}".
    static std::expected<std::unique_ptr<ByteStreamSocket>, std::string> start(std::string origin);
    // Releasing stops the server without waiting for its handlers.
    ~ByteStreamSocket();
    ByteStreamSocket(const ByteStreamSocket&) = delete;
    ByteStreamSocket& operator=(const ByteStreamSocket&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    // "ws://127.0.0.1:{port}": what the page policy's connect-src allows.
    std::string origin() const;

    // Closes the listener and every connection (their streams abandoned), then waits until the
    // last handler has run.
    void stop_and_join();

    struct Core;

private:
    ByteStreamSocket() = default;
    std::shared_ptr<Core> core_;
    std::uint16_t port_ = 0;
    std::string token_;
    bool joined_ = false;
};

// The server the app's pages read through, set once at start (null: none, the pages use the
// scheme). What the page command byte_stream_socket answers: "ws://127.0.0.1:{port}/{token}", or
// an empty text without a server.
void use_byte_stream_socket(std::shared_ptr<ByteStreamSocket> server);
std::string byte_stream_socket();

}  // namespace moriv::shell
