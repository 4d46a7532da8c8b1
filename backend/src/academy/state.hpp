#pragma once
// The academy web view, when one is open; the academy work fills it in.
#include <memory>

#include "lib/guarded.hpp"

namespace moriv {

struct AcademyView;

class AcademyState {
private:
    Guarded<std::shared_ptr<AcademyView>> view_;
};

}  // namespace moriv
