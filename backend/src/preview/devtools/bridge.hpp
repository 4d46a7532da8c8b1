#pragma once
// The devtools bridge: a WebSocket server on 127.0.0.1 that receives the page agent's messages
// and emits them to the application's pages. Only a client that presents the bridge's own token
// in the handshake path, with the Host 127.0.0.1:{port}, is accepted; at most 8 at once. A client
// that has not shown the token within kBridgeHandshakeTime is closed; only accepted ones take a slot.
// The bridge runs on a strand of the shared worker pool; it has no thread of its own.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "lib/app_handle.hpp"
#include "lib/json.hpp"

namespace moriv::preview {

inline constexpr std::size_t kBridgeMaxConnections = 8;
// Connections still in their handshake; past this the oldest is closed.
inline constexpr std::size_t kBridgeMaxPending = 16;
inline constexpr std::chrono::seconds kBridgeHandshakeTime{3};
inline constexpr std::size_t kBridgeMaxMessage = 64u * 1024u * 1024u;
// One frame's payload: a message may be larger only in several frames.
inline constexpr std::size_t kBridgeMaxFrame = 16u * 1024u * 1024u;

class DevToolsBridge {
public:
    // Called on the worker pool (the bridge's strand) when the page could not export its screenshot.
    using NativeScreenshot = std::function<void(Json request_id)>;

    // Fails with "bind failed: {}" or "local_addr: {}".
    static std::expected<std::unique_ptr<DevToolsBridge>, std::string> start(AppHandle app,
                                                                             NativeScreenshot native = {});
    // Releasing stops the bridge without waiting for its handlers.
    ~DevToolsBridge();
    DevToolsBridge(const DevToolsBridge&) = delete;
    DevToolsBridge& operator=(const DevToolsBridge&) = delete;

    std::uint16_t port() const { return port_; }
    // The path a client must ask for: "/" followed by the token.
    const std::string& token() const { return token_; }
    // A request now waits for the page's answer of `type` ("inspect-result", "snapshot-result",
    // "screenshot-result") with `request_id` (null for none), for that type's time limit or until
    // `deadline`. Only such an answer is handed on, once; the others are dropped and counted.
    void expect_answer(std::string type, Json request_id);
    void expect_answer(std::string type, Json request_id, std::chrono::steady_clock::time_point deadline);
    std::size_t dropped_answers() const;
    std::size_t awaited_answers() const;

    // Closes the listener and every connection, then waits until the bridge's last handler has run.
    void stop_and_join();

    struct Core;

private:
    DevToolsBridge() = default;
    std::shared_ptr<Core> core_;
    std::uint16_t port_ = 0;
    std::string token_;
    bool joined_ = false;
};

}  // namespace moriv::preview
