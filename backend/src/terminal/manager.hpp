#pragma once
// The live local terminals: spawn, write, resize, close.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/guarded.hpp"
#include "platform/pty.hpp"
#include "terminal/input_queue.hpp"
#include "terminal/output.hpp"

namespace moriv {

struct PtySession {
    std::string label;
    std::unique_ptr<PtyInputQueue> writer;
    platform::PtyMaster master;
    std::shared_ptr<DoneSignal> reader_done;
};

struct TerminalRegistry {
    std::unordered_map<std::string, PtySession> sessions;
    std::uint32_t next_id = 0;
};

class TerminalState {
public:
    Guarded<TerminalRegistry> inner;
};

// How long closing a terminal waits for its reader to send "pty-exit".
inline constexpr std::chrono::milliseconds kReaderStopWait{2000};

MessageResult<std::string> spawn_terminal(AppHandle app, TerminalState& state, std::optional<std::string> command,
                                          std::optional<std::string> cwd, std::optional<std::string> shell,
                                          std::optional<std::map<std::string, std::string>> env);
void write_to_pty(std::string id, std::string data, TerminalState& state);
void resize_pty(std::string id, std::uint16_t cols, std::uint16_t rows, TerminalState& state);
void close_terminal(std::string id, TerminalState& state);

}  // namespace moriv
