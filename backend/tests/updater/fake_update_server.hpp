#pragma once
// A loopback HTTPS server for the updater's tests: a CA made at test time, a certificate for
// 127.0.0.1 signed by it, and canned answers per path, including broken ones.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace moriv::test {

// A CA and a server certificate made with the openssl tool into `dir`.
struct TestCa {
    std::filesystem::path ca_file, cert_file, key_file;
    // `san` is the server certificate's subjectAltName, e.g. "IP:127.0.0.1".
    static TestCa make(const std::filesystem::path& dir, const std::string& san = "IP:127.0.0.1,DNS:localhost");
};

struct Reply {
    enum class Kind {
        Normal,    // status, headers, Content-Length and body
        NoLength,  // the body ends when the connection closes
        CutHalf,   // announces the whole body, sends half, closes
        Silent,    // reads the request and never answers
    };
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Kind kind = Kind::Normal;
};

struct SeenRequest {
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
};

class FakeUpdateServer {
public:
    explicit FakeUpdateServer(const TestCa& ca);
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;
    // Answers for a path (query left out); unknown paths get 404.
    void route(const std::string& path, Reply reply);
    std::vector<SeenRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace moriv::test
