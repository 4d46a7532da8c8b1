#include "preview/state.hpp"
