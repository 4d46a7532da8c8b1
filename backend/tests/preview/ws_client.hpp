/*
 * Opens one loopback connection on construction and offers the steps of a WebSocket exchange over
 * it. A test checks connected(), calls handshake(), sends the output of frame() through send_raw()
 * or text(), and then asks closed_by_peer() how the server reacted. Each read waits in poll with a
 * time limit first, so a silent server fails a test instead of hanging it.
 */
#pragma once
// A bare WebSocket client over a blocking socket, so the tests can send what a browser never
// would: unmasked frames, oversized headers, garbage.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace moriv::previewtest {

class WsClient {
public:
    // Does not throw: a refused connection shows only in connected().
    explicit WsClient(std::uint16_t port) {
        // SOCK_CLOEXEC keeps programs started by the tests from inheriting the socket and holding
        // the connection open.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~WsClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns the descriptor; a copy would close it a second time.
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    bool connected() const { return connected_; }

    void send_raw(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE and end the test process. A failed send just stops, and the caller learns of
            // the end through closed_by_peer().
            ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<std::size_t>(n);
        }
    }

    // The status line of the answer to an upgrade request for `path` with `host`.
    std::string handshake(const std::string& path, const std::string& host, bool upgrade = true) {
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (upgrade)
            req +=
                "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n";
        req += "\r\n";
        send_raw(req);
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!wait_readable(10000)) break;
            // Reading single bytes stops exactly after the blank line, so frames sent right behind
            // the head stay in the socket for closed_by_peer().
            ssize_t n = ::recv(fd_, &c, 1, 0);
            if (n <= 0) break;
            head.push_back(c);
        }
        // After a timeout or an early end this is whatever part of the line arrived, possibly
        // nothing.
        return head.substr(0, head.find("\r\n"));
    }

    // `declared` replaces the length in the header but not the payload, so a frame can announce
    // far more than it carries.
    static std::string frame(std::uint8_t opcode, const std::string& payload, bool masked = true, bool fin = true,
                             std::optional<std::uint64_t> declared = std::nullopt) {
        std::string f;
        f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
        std::uint64_t len = declared.value_or(payload.size());
        std::uint8_t m = masked ? 0x80 : 0;
        // Length 5 fits the second byte; 300 becomes 126 and the bytes 01 2C; 70000 becomes 127
        // and eight bytes, highest first.
        if (len < 126) {
            f.push_back(static_cast<char>(m | len));
        } else if (len <= 0xFFFF) {
            f.push_back(static_cast<char>(m | 126));
            f.push_back(static_cast<char>(len >> 8));
            f.push_back(static_cast<char>(len & 0xFF));
        } else {
            f.push_back(static_cast<char>(m | 127));
            for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
        }
        const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
        if (masked) f.append(reinterpret_cast<const char*>(key), 4);
        for (std::size_t i = 0; i < payload.size(); ++i)
            f.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
        return f;
    }
    void text(const std::string& s) { send_raw(frame(0x1, s)); }

    // Whether the server ended the connection (a close frame or the end of the stream) within the time.
    bool closed_by_peer(int ms = 10000) {
        char buf[4096];
        for (;;) {
            // The limit applies to each wait, so data that keeps arriving extends the total.
            if (!wait_readable(ms)) return false;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
            // A close frame from the server (unmasked, opcode 8).
            if ((static_cast<unsigned char>(buf[0]) & 0x0F) == 0x8) return true;
        }
    }

private:
    bool wait_readable(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace moriv::previewtest
