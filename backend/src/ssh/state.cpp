/*
 * Tests whether a connection id is present.
 */
#include "ssh/state.hpp"

namespace moriv {

bool SshManager::contains(const std::string& connection_id) {
    auto c = connections_.lock();
    // An empty `c` answers false, without a lookup.
    return c && (*c)->contains(connection_id);
}

}  // namespace moriv
