#pragma once
// Screenshots to the system clipboard. The page's web clipboard takes no image in this web view,
// so the page hands its PNG data URL to the back end, which offers it through GTK's clipboard.
#include <expected>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace moriv {

// The bytes of a PNG image sent as "data:image/png;base64,…", or why they are not one.
std::expected<std::string, std::string> png_from_data_url(std::string_view url);

// Puts the image on the CLIPBOARD selection of the default display. Main thread.
std::expected<void, std::string> preview_copy_image(Arg<"dataUrl", std::string> data_url);

void register_preview_clipboard_command(CommandRegistry& r);

}  // namespace moriv
