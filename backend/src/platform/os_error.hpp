#pragma once
// The text of an OS error number as every error message of the app shows it.
#include <string>

namespace moriv::platform {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);

}  // namespace moriv::platform
