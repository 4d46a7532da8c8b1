#pragma once
#include <string>

namespace moriv::platform {

// This machine's host name as the system reports it; empty when it cannot be read.
std::string host_name();

}  // namespace moriv::platform
