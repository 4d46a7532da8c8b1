#pragma once
// States of the web preview. The preview view, its devtools bridge and the development servers
// arrive with the preview work; until then they hold nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "lib/guarded.hpp"

namespace moriv {

struct PreviewView;
struct DevServer;

class PreviewState {
private:
    Guarded<std::shared_ptr<PreviewView>> view_;
};

class ServerManager {
private:
    struct Inner {
        std::map<std::string, std::shared_ptr<DevServer>> servers;
        std::uint32_t next_id = 0;
    };
    Guarded<Inner> inner_;
};

}  // namespace moriv
