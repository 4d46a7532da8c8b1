#pragma once
// The events of a terminal, local or over SSH alike: its text as it comes, then its end.
#include <string>

#include "lib/event.hpp"

namespace moriv::events {

struct PtyOutput {
    std::string data;
    std::string id;
};
MORIV_RECORD(PtyOutput, (data, id))
MORIV_EVENT(PtyOutput, "pty-output")

struct PtyExit {
    std::string id;
};
MORIV_RECORD(PtyExit, (id))
MORIV_EVENT(PtyExit, "pty-exit")

}  // namespace moriv::events
