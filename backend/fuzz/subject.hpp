#pragma once
// What the fuzz targets exercise: a command registry whose handlers take every argument shape the
// back end's commands use, and an independent model of what each call must answer.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace moriv::fuzz {

// Prints the violated invariant with its context and aborts, which the fuzzer records as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

// Calls a known command of the subject registry and checks its answer against the model: answered
// exactly once, the first failing argument in declaration order reported with the exact text,
// the handler run only when every argument decoded, and its arguments reaching it intact.
// Unknown names must be refused without an answer. Returns the answer (none for unknown names).
std::optional<Answer> check_call(const std::string& name, const Payload& payload);

// True when the registry holds the command.
bool is_subject_command(const std::string& name);

// The answer as the shell sends it to the page; a text that is not valid UTF-8 fails.
void check_reply_serialises(const Answer& answer);

// Strict UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view s);

}  // namespace moriv::fuzz
