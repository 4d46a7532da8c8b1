#pragma once
// The output side of a terminal: the child's output turned into "pty-output", "port-detected"
// and, last, "pty-exit"; escape-sequence removal and the search for local web-server addresses.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/byte_stream.hpp"
#include "lib/pty_events.hpp"
#include "terminal/pty_session.hpp"

namespace moriv {

namespace events {
// A local web server's address in a terminal's output.
struct PortDetected {
    std::string id;
    std::uint16_t port;
    std::string url;
};
MORIV_RECORD(PortDetected, (id, port, url))
MORIV_EVENT(PortDetected, "port-detected")
}  // namespace events

inline constexpr std::size_t kReadBufferSize = 4096;

// Removes control sequences (ESC [ digits/semicolons letter) and operating-system commands
// (ESC ] ... BEL, not across a line feed).
std::string strip_ansi(std::string_view text);

// The ports of this machine's server addresses (`server_address_ports`) that one terminal has not
// announced yet, in the order of the text. Ports below 1024 are ignored.
class PortScanner {
public:
    std::vector<std::uint16_t> scan(std::string_view clean_text);

private:
    std::set<std::uint16_t> reported_;
};

std::string localhost_url(std::uint16_t port);

// Where a terminal's text goes: "pty-output" events, or, once the page reads it as bytes, a
// ByteStream. The stream begins with a line holding the UTF-16 units sent as events before it
// (so the page puts the bytes after those), then the text as UTF-8 bytes; it ends before
// "pty-exit". The window counts events in UTF-16 units and stream bytes as bytes, each as the
// page takes them.
struct OutputRoute {
    // The stream the rest of the output goes to; null when there is one already or the output
    // has ended (the page then has it all as events).
    std::shared_ptr<ByteStream> open_stream();

    std::mutex m;
    std::shared_ptr<ByteStream> stream;
    std::uint64_t event_units = 0;
    bool ended = false;
    // The reader has just read and will read again at once: the terminal holds more.
    bool more = false;
};

struct TerminalOutput {
    PtyOutput output;
    std::shared_ptr<OutputRoute> route;
};

// Where terminal `id` sends its output: its text with the ports found in it, then "pty-exit".
// Reads are coalesced (see OutputCoalescer) and counted in `window` when one is given.
TerminalOutput terminal_output(AppHandle app, std::string id, std::shared_ptr<OutputWindow> window = nullptr);

}  // namespace moriv
