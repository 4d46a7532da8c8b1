#include "terminal/output.hpp"

#include <re2/re2.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "terminal/server_address.hpp"

namespace moriv {

namespace {

// Compiled once, on first use from any thread (static initialisation is thread-safe), then
// shared read-only by every reader.
const RE2& ansi_re() {
    static const RE2 re("\\x1b\\[[0-9;]*[a-zA-Z]|\\x1b\\].*?\\x07");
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
    for (std::uint32_t value : server_address_ports(clean_text)) {
        if (value > 65535 || value < 1024) continue;
        auto port = static_cast<std::uint16_t>(value);
        if (!reported_.insert(port).second) continue;
        found.push_back(port);
    }
    return found;
}

std::string localhost_url(std::uint16_t port) { return "http://localhost:" + std::to_string(port); }

namespace {

// A port needs a colon: most output has none, so the escapes are removed from few reads.
std::vector<std::uint16_t> ports_in(PortScanner& ports, std::string_view text) {
    if (text.find(':') == std::string_view::npos) return {};
    std::string stripped;
    std::string_view clean = text;
    if (text.find('\x1b') != std::string_view::npos) {
        stripped = strip_ansi(text);
        clean = stripped;
    }
    return ports.scan(clean);
}

void announce_ports(const AppHandle& app, const std::string& id, const std::vector<std::uint16_t>& found) {
    for (std::uint16_t port : found) {
        std::string url = localhost_url(port);
        spdlog::info("Port detected in {}: {}", id, url);
        app.emit_quietly(events::PortDetected{id, port, url});
    }
}

}  // namespace

std::shared_ptr<ByteStream> OutputRoute::open_stream() {
    std::lock_guard<std::mutex> l(m);
    if (stream || ended) return nullptr;
    stream = std::make_shared<ByteStream>();
    stream->write(std::to_string(event_units) + "\n");
    return stream;
}

TerminalOutput terminal_output(AppHandle app, std::string id, std::shared_ptr<OutputWindow> window) {
    // The ports already announced belong to the terminal; only its coalescer hands on text.
    auto ports = std::make_shared<PortScanner>();
    auto route = std::make_shared<OutputRoute>();
    auto coalescer = OutputCoalescer::create(
        [app, id, ports, window, route](std::string text) {
            auto found = ports_in(*ports, text);
            {
                std::lock_guard<std::mutex> l(route->m);
                if (route->stream && route->stream->write(text, route->more)) {
                    if (window) window->sent(text.size());
                } else {
                    // The reader of the stream is gone: events again.
                    route->stream.reset();
                    std::size_t units = utf16_length(text);
                    if (window) window->sent(units);
                    route->event_units += units;
                    app.emit_quietly(events::PtyOutput{std::move(text), id});
                }
            }
            announce_ports(app, id, found);
        },
        window);
    PtyOutput out;
    // Under a flood the terminal holds more as soon as a read returns: the stream's reader (the
    // page, on the main loop) is woken once the terminal has nothing more for now, or once 64 KiB
    // wait, instead of after every read. A wake per read took turns from the child and the
    // reader. A keystroke's echo wakes it before the reader's next wait, as before.
    out.text = [coalescer, route](std::string text) {
        {
            std::lock_guard<std::mutex> l(route->m);
            route->more = true;
        }
        coalescer->add(std::move(text));
    };
    // Once the page reads bytes, a read goes straight into the stream: no text copy, and no
    // coalescing (the stream gathers and wakes its reader itself).
    out.bytes = [app, id, coalescer, ports, window, route](std::string_view bytes) {
        {
            std::lock_guard<std::mutex> l(route->m);
            if (!route->stream) return false;
        }
        // What waits from before goes first.
        coalescer->flush();
        {
            std::lock_guard<std::mutex> l(route->m);
            route->more = true;
            if (!route->stream || !route->stream->write(bytes, true)) {
                route->stream.reset();
                return false;
            }
            if (window) window->sent(bytes.size());
        }
        announce_ports(app, id, ports_in(*ports, bytes));
        return true;
    };
    out.idle = [route] {
        std::lock_guard<std::mutex> l(route->m);
        route->more = false;
        if (route->stream) route->stream->wake();
    };
    // What still waits goes out before the end, and the stream ends before "pty-exit".
    out.end = [app, id, coalescer, route] {
        {
            std::lock_guard<std::mutex> l(route->m);
            route->more = false;
        }
        coalescer->flush();
        {
            std::lock_guard<std::mutex> l(route->m);
            route->ended = true;
            if (route->stream) route->stream->close();
        }
        app.emit_quietly(events::PtyExit{id});
    };
    out.window = std::move(window);
    return {std::move(out), std::move(route)};
}

}  // namespace moriv
