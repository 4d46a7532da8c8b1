#include "terminal/output.hpp"

#include <re2/re2.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace moriv {

namespace {

// Compiled once, on first use from any thread (static initialisation is thread-safe), then
// shared read-only by every reader.
const RE2& ansi_re() {
    static const RE2 re("\\x1b\\[[0-9;]*[a-zA-Z]|\\x1b\\].*?\\x07");
    return re;
}

// Any Unicode decimal digit matches here; only ASCII ones make a port (see scan).
const RE2& port_re() {
    static const RE2 re("(?:https?://)?(?:localhost|127\\.0\\.0\\.1):(\\p{Nd}{2,5})");
    return re;
}

}  // namespace

std::string strip_ansi(std::string_view text) {
    std::string s(text);
    RE2::GlobalReplace(&s, ansi_re(), "");
    return s;
}

std::vector<std::uint16_t> PortScanner::scan(std::string_view clean_text) {
    std::vector<std::uint16_t> found;
    re2::StringPiece input(clean_text.data(), clean_text.size());
    re2::StringPiece digits;
    while (RE2::FindAndConsume(&input, port_re(), &digits)) {
        std::uint32_t value = 0;
        bool ascii = true;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                ascii = false;
                break;
            }
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (!ascii || value > 65535 || value < 1024) continue;
        auto port = static_cast<std::uint16_t>(value);
        if (!reported_.insert(port).second) continue;
        found.push_back(port);
    }
    return found;
}

std::string localhost_url(std::uint16_t port) { return "http://localhost:" + std::to_string(port); }

void emit_quietly(const AppHandle& app, std::string_view event, Json payload) {
    try {
        app.emit(event, std::move(payload));
    } catch (const std::exception& e) {
        spdlog::debug("event {} not delivered: {}", event, e.what());
    }
}

namespace {

void forward_output(const AppHandle& app, const std::string& id, PortScanner& ports, const std::string& text) {
    if (text.empty()) return;
    // Keys in sorted order, as the page's readers have always received them.
    emit_quietly(app, "pty-output", Json{{"data", text}, {"id", id}});
    for (std::uint16_t port : ports.scan(strip_ansi(text))) {
        std::string url = localhost_url(port);
        spdlog::info("Port detected in {}: {}", id, url);
        emit_quietly(app, "port-detected", Json{{"id", id}, {"port", port}, {"url", url}});
    }
}

}  // namespace

PtyOutput terminal_output(AppHandle app, std::string id, std::shared_ptr<OutputWindow> window) {
    // The ports already announced belong to the terminal; only its coalescer hands on text.
    auto ports = std::make_shared<PortScanner>();
    auto coalescer = OutputCoalescer::create(
        [app, id, ports, window](const std::string& text) {
            if (window) window->sent(utf16_length(text));
            forward_output(app, id, *ports, text);
        },
        window);
    PtyOutput out;
    out.text = [coalescer](const std::string& text) { coalescer->add(text); };
    // What still waits goes out before the end.
    out.end = [app, id, coalescer] {
        coalescer->flush();
        emit_quietly(app, "pty-exit", Json{{"id", id}});
    };
    out.window = std::move(window);
    return out;
}

}  // namespace moriv
