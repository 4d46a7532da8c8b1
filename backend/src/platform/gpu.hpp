#pragma once
#include <string>

namespace moriv::platform {

// Whether the machine has a GPU the user may draw with: a DRM render node (renderD*) in `dir`
// that can be opened for reading and writing. Without one, GL is drawn in software.
bool has_gpu_render_node(const std::string& dir = "/dev/dri");

}  // namespace moriv::platform
