#pragma once
// UTF-8 helpers for text that comes from the disk or from child processes.
#include <string>
#include <string_view>

namespace moriv {

bool is_valid_utf8(std::string_view bytes);

// Every maximal invalid sequence becomes one U+FFFD, so the result is always valid UTF-8
// (the platform's decoder, shared with the terminals).
std::string utf8_lossy(std::string_view bytes);

enum class Trim { Both, End };

// Removes characters with the Unicode White_Space property. Expects valid UTF-8.
std::string_view trim_white_space(std::string_view text, Trim how = Trim::Both);

// Lower-cases every character by its Unicode mapping. Expects valid UTF-8.
std::string unicode_lower(std::string_view text);

}  // namespace moriv
