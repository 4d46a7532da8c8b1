#pragma once
// Remote terminals: an interactive shell on a pseudo-terminal, on a session channel of its own.
// Each terminal's task runs on the session's owner; it carries the output to the page as
// "pty-output" and ends with one "pty-exit", like a local terminal.
#include <cstdint>
#include <optional>
#include <string>

#include "lib/app_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "ssh/state.hpp"

namespace moriv {

namespace ssh {
inline constexpr std::size_t kTerminalWrites = 256;
inline constexpr std::size_t kTerminalResizes = 16;
// The most output one turn of a terminal reads, and so the most bytes of one "pty-output" (plus a
// character the turn before left cut).
inline constexpr std::size_t kTerminalTurnBytes = 256u << 10;
// Unacknowledged output, in UTF-16 units, past which a terminal's channel is not read, and where
// reading resumes: a local terminal's window.
inline constexpr std::size_t kTerminalWindowHigh = 1u << 20;
inline constexpr std::size_t kTerminalWindowLow = 256u << 10;
inline constexpr std::string_view kTerminalTarget = "app_lib::ssh::terminal";
}  // namespace ssh

Result<std::string> ssh_spawn_terminal(AppHandle app, Arg<"connectionId", std::string> connection_id,
                                       Arg<"cols", std::optional<std::uint32_t>> cols,
                                       Arg<"rows", std::optional<std::uint32_t>> rows, SshManager& ssh,
                                       SshTerminalState& terms);
Result<void> ssh_write(Arg<"id", std::string> id, Arg<"data", std::string> data, SshTerminalState& terms);
void ssh_resize(Arg<"id", std::string> id, Arg<"cols", std::uint32_t> cols, Arg<"rows", std::uint32_t> rows,
                SshTerminalState& terms);
void ssh_close_terminal(Arg<"id", std::string> id, SshTerminalState& terms);
// The page's emulator took `length` more UTF-16 units of the terminal's output.
void ssh_ack_output(Arg<"id", std::string> id, Arg<"length", std::uint64_t> length, SshTerminalState& terms);
// How much of the terminal's output the page has not acknowledged; none for an unknown id.
std::optional<std::size_t> ssh_unacked_output(SshTerminalState& terms, const std::string& id);

}  // namespace moriv
