#pragma once
// States of the web preview: the preview view with its devtools bridge, and the development servers.
#include "preview/server/manager.hpp"
#include "preview/view.hpp"
