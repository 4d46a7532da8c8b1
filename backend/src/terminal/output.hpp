#pragma once
// The output side of a terminal: the child's output turned into "pty-output", "port-detected"
// and, last, "pty-exit"; escape-sequence removal and the search for local web-server addresses.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "terminal/pty_session.hpp"

namespace moriv {

inline constexpr std::size_t kReadBufferSize = 4096;

// Removes control sequences (ESC [ digits/semicolons letter) and operating-system commands
// (ESC ] ... BEL, not across a line feed).
std::string strip_ansi(std::string_view text);

// The ports of local addresses ("localhost:N", "127.0.0.1:N", with or without http(s)://) that
// one terminal has not announced yet, in the order of the text. Ports below 1024 are ignored.
class PortScanner {
public:
    std::vector<std::uint16_t> scan(std::string_view clean_text);

private:
    std::set<std::uint16_t> reported_;
};

std::string localhost_url(std::uint16_t port);

// Emits an event; a failing sink never stops a reader thread.
void emit_quietly(const AppHandle& app, std::string_view event, Json payload);

// Where terminal `id` sends its output: its text with the ports found in it, then "pty-exit".
// Reads are coalesced (see OutputCoalescer) and counted in `window` when one is given.
PtyOutput terminal_output(AppHandle app, std::string id, std::shared_ptr<OutputWindow> window = nullptr);

}  // namespace moriv
