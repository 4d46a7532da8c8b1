#pragma once
// The SSH states: the registry of live connections (connection.hpp), the remote terminals and
// the running port forwards. Each lock is held for a lookup, an insert or a removal, never across
// a wait for the network.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/guarded.hpp"
#include "ssh/connection.hpp"

namespace moriv {

class SshTerminalState {
public:
    struct Terminal;  // terminal.cpp
    struct Inner {
        std::uint32_t next_id = 0;
        std::map<std::string, std::shared_ptr<Terminal>> terminals;
    };
    Guarded<Inner>& inner() { return inner_; }

private:
    Guarded<Inner> inner_;
};

class PortForwardState {
public:
    struct Forward;  // forward.cpp
    using Map = std::map<std::string, std::shared_ptr<Forward>>;
    PortForwardState() = default;
    ~PortForwardState();  // stops the listeners still running
    Guarded<Map>& forwards() { return forwards_; }

private:
    Guarded<Map> forwards_;
};

}  // namespace moriv
