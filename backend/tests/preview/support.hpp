#pragma once
// The preview commands on a registry of their own, for the preview and academy tests.
#include <memory>

#include "preview/commands.hpp"
#include "preview/state.hpp"
#include "support/commands.hpp"

namespace moriv::previewtest {

using test::CapturingSink;
using test::Event;

struct Harness : test::CommandHarness<> {
    std::shared_ptr<ServerManager> servers = std::make_shared<ServerManager>();
    std::shared_ptr<PreviewState> preview = std::make_shared<PreviewState>();

    Harness() {
        states->manage(servers);
        states->manage(preview);
        declare(register_preview_commands);
    }
};

}  // namespace moriv::previewtest
