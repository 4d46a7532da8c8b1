#pragma once
// The page a command call came from, as the shell names it. Handlers that act on "their own"
// window take it as a parameter, like the application handle. Empty for calls from tests and tools.
#include <string>

namespace moriv {

struct Caller {
    std::string window;   // the label of the page's window
    std::string webview;  // the label of the page's web view
};

}  // namespace moriv
