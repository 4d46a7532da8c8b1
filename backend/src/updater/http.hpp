#pragma once
// HTTPS GETs for the updater over libcurl: https only (redirects too), certificate and host-name
// checks always on, bounded connect and stall times, a cap on the body size.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace moriv::updater {

struct HttpLimits {
    std::chrono::milliseconds connect_timeout{15000};
    // The transfer is abandoned after this long without a byte.
    std::chrono::milliseconds stall_timeout{30000};
    // The whole exchange; zero for none (downloads of a large file on a slow line).
    std::chrono::milliseconds total_timeout{0};
    std::uint64_t max_body = 0;  // bytes; zero for none
    // A CA bundle that replaces the system's (test servers); checks stay on.
    std::optional<std::string> ca_file;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

struct HttpCallbacks {
    // Once, before the first piece: the announced length, if any.
    std::function<void(std::optional<std::uint64_t>)> started;
    std::function<void(std::size_t)> chunk;
};

// Transport failures (no connection, a certificate refused, a cut transfer, too large) are errors;
// any status is a response.
std::expected<HttpResponse, std::string> http_get(const std::string& url, const std::vector<std::string>& headers,
                                                  const HttpLimits& limits, const HttpCallbacks& callbacks = {});

}  // namespace moriv::updater
