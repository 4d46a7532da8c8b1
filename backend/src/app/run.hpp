#pragma once
#include <string>

#include "version.hpp"

namespace moriv {

// "moriv@<back-end version>", computed once.
const std::string& release_name();

// The whole life of the program: returns when the last window has closed.
int run(int argc, char** argv);

// A fatal start-up failure: the message goes to standard error and the crash reporter, and the
// process ends without a window.
[[noreturn]] void panic(const std::string& message);

}  // namespace moriv
