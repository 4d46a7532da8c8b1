#pragma once
// The preview: a child web view of "main" with its devtools bridge, and the commands on it.
#include <memory>

#include "lib/guarded.hpp"

namespace moriv {

struct PreviewView;

class PreviewState {
private:
    Guarded<std::shared_ptr<PreviewView>> view_;
};

}  // namespace moriv
