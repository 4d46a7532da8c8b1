#pragma once
#include <string>
#include <string_view>

namespace moriv::assets {

// The media type of a response: the body's file signature first (except for SVG, which is text
// and would sniff as anything), then the path's extension.
std::string media_type(std::string_view body, std::string_view path);

// Only the signature check; nothing recognised gives an empty string.
std::string sniff_media_type(std::string_view body);

}  // namespace moriv::assets
