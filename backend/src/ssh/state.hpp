#pragma once
// The SSH states. Connections, remote terminals and forwards arrive with the SSH work; until then
// the maps stay empty, so every connection id is unknown.
#include <map>
#include <memory>
#include <string>

#include "lib/guarded.hpp"

namespace moriv {

struct SshConnection;  // defined by the SSH client

class SshManager {
public:
    bool contains(const std::string& connection_id);

private:
    Guarded<std::map<std::string, std::shared_ptr<SshConnection>>> connections_;
};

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
