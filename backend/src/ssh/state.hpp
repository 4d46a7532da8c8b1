#pragma once
// The SSH states. The registry of live connections is in connection.hpp; remote terminals and
// forwards arrive with their own work, until then their maps stay empty.
#include <cstdint>
#include <map>
#include <string>

#include "lib/guarded.hpp"
#include "ssh/connection.hpp"

namespace moriv {

class SshTerminalState {
private:
    struct Inner {
        std::uint32_t next_id = 0;
    };
    Guarded<Inner> inner_;
};

class PortForwardState {
private:
    Guarded<std::map<std::string, std::string>> forwards_;
};

}  // namespace moriv
