#pragma once
// The live local terminals: spawn, write, resize, close.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "lib/byte_stream.hpp"
#include "lib/guarded.hpp"
#include "terminal/output.hpp"
#include "terminal/pty_session.hpp"

namespace moriv {

// One running tab. (The database's saved tab is `TerminalSession`; one name for two types in one
// namespace let the linker give one type the other's destructor.)
struct LiveTerminal {
    std::string label;
    PtySession pty;
    std::shared_ptr<OutputWindow> window;
    std::shared_ptr<OutputRoute> route;
};

struct TerminalRegistry {
    std::unordered_map<std::string, LiveTerminal> sessions;
    std::uint32_t next_id = 0;
};

class TerminalState {
public:
    Guarded<TerminalRegistry> inner;
};

// How long a closed terminal's child and reader get to end before its process group is killed.
inline constexpr std::chrono::milliseconds kTerminalStopWait{2000};

MessageResult<std::string> spawn_terminal(AppHandle app, TerminalState& state,
                                          Arg<"command", std::optional<std::string>> command,
                                          Arg<"cwd", std::optional<std::string>> cwd,
                                          Arg<"shell", std::optional<std::string>> shell,
                                          Arg<"env", std::optional<std::map<std::string, std::string>>> env);
void write_to_pty(Arg<"id", std::string> id, Arg<"data", std::string> data, TerminalState& state);
// The page's emulator has taken `length` more of the terminal's output: UTF-16 units of its
// events, bytes of its stream.
void ack_pty_output(Arg<"id", std::string> id, Arg<"length", std::uint64_t> length, TerminalState& state);
void resize_pty(Arg<"id", std::string> id, Arg<"cols", std::uint16_t> cols, Arg<"rows", std::uint16_t> rows,
                TerminalState& state);
// The rest of terminal `id`'s output as bytes (see OutputRoute); null for an unknown terminal,
// one whose output has ended, or one already read that way.
std::shared_ptr<ByteStream> open_output_stream(TerminalState& state, std::string_view id);
// Takes the terminal out of the registry, then stops it outside the lock: "pty-exit" has been
// sent when this returns, while the wait for the child is left to the worker pool.
void close_terminal(Arg<"id", std::string> id, TerminalState& state);

}  // namespace moriv
