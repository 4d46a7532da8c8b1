/*
 * Turns the raw output of a server process into log entries, status changes and page events. The
 * handlers collect chunks in one buffer per stream and pass each finished line to handle_line,
 * which strips and classifies it, stores it in the shared table and emits it. The first usable
 * port moves the server to "running"; the end of a stream moves it to "stopped".
 */
#include "preview/server/output.hpp"

#include <glib.h>

#include <array>
#include <chrono>
#include <memory>

#include "platform/utf8.hpp"
#include "terminal/output.hpp"
#include "terminal/server_address.hpp"

namespace moriv::preview {

namespace {

std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void handle_line(const AppHandle& app, const SharedServerTable& table, const std::string& id, std::string_view raw) {
    if (raw.empty()) return;
    LogEntry entry;
    entry.message = strip_ansi(raw);
    entry.level = classify_log_level(entry.message);
    entry.timestamp = now_seconds();
    if (auto t = table->lock()) {
        if (ServerProcess* p = (*t)->find(id)) {
            p->logs.push_back(entry);
            // At 5001 entries the oldest 1000 go at once, leaving 4001, so the vector is not
            // shifted again for each new line.
            if (p->logs.size() > kMaxLogEntries)
                p->logs.erase(p->logs.begin(), p->logs.begin() + static_cast<std::ptrdiff_t>(kLogTrim));
            if (!p->info.port) {
                if (auto port = detect_port(entry.message)) {
                    p->info.port = *port;
                    p->info.status = "running";
                    app.emit(events::PreviewServerReady{id, *port, "http://localhost:" + std::to_string(*port)});
                }
            }
        }
    }
    // Sent with the lock released, and also when the server has no record in the table.
    app.emit(events::PreviewServerLog{id, entry});
}

}  // namespace

std::string lower_text(std::string_view text) {
    // The length is passed because a string_view need not end in a null byte; the result is GLib's
    // allocation, freed after the copy.
    gchar* l = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out = l ? l : "";
    g_free(l);
    return out;
}

// Substring tests, the gravest first: "Warning: 2 errors" gives "error", and so does "0 errors
// found".
const char* classify_log_level(std::string_view message) {
    std::string l = lower_text(message);
    if (l.find("error") != std::string::npos) return "error";
    if (l.find("fatal") != std::string::npos) return "error";
    if (l.find("warn") != std::string::npos) return "warn";
    return "info";
}

std::optional<std::uint16_t> detect_port(std::string_view line) {
    // Values are checked while still 32 bits wide: 70000 cast to 16 bits would pass as 4464. Ports
    // 80 and 5173 in one line give 5173.
    for (std::uint32_t v : server_address_ports(line))
        if (v >= 1024 && v <= 65535) return static_cast<std::uint16_t>(v);
    return std::nullopt;
}

platform::ChildProcess::Handlers server_output_handlers(AppHandle app, SharedServerTable table, std::string id) {
    struct Capture {
        AppHandle app;
        SharedServerTable table;
        std::string id;
        std::array<std::string, 2> lines;  // the unfinished line of each stream
    };
    // Both handlers run on the child's one thread, so the line buffers need no lock.
    auto capture = std::make_shared<Capture>(Capture{std::move(app), std::move(table), std::move(id), {}});
    using Stream = platform::ChildProcess::Stream;
    // Chunks may end anywhere: "ab\ncd" and then "e\r\n" give the lines "ab" and "cde". Decoding
    // waits for the whole line, so a character split between chunks stays intact.
    auto output = [capture](Stream stream, std::string_view chunk) {
        std::string& line = capture->lines[stream == Stream::Out ? 0 : 1];
        std::size_t start = 0;
        for (;;) {
            std::size_t nl = chunk.find('\n', start);
            if (nl == std::string_view::npos) {
                line.append(chunk.substr(start));
                break;
            }
            line.append(chunk.substr(start, nl - start));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Invalid bytes become U+FFFD; the capture goes on to the real end of the stream.
            handle_line(capture->app, capture->table, capture->id, platform::decode_utf8_lossy(line));
            line.clear();
            start = nl + 1;
        }
    };
    auto closed = [capture](Stream stream) {
        std::string& line = capture->lines[stream == Stream::Out ? 0 : 1];
        // A last line without a newline is still logged.
        if (!line.empty()) handle_line(capture->app, capture->table, capture->id, platform::decode_utf8_lossy(line));
        line.clear();
        auto t = capture->table->lock();
        if (!t) return;
        ServerProcess* p = (*t)->find(capture->id);
        if (!p) return;
        // A status of "stopped", set by a stop command or by the other stream's end, holds the
        // exit event back.
        if (p->info.status != "stopped") {
            p->info.status = "stopped";
            capture->app.emit(events::PreviewServerExit{capture->id});
        }
    };
    return {std::move(output), std::move(closed)};
}

}  // namespace moriv::preview
