#pragma once
// Screenshots and text to the system clipboard. The page's web clipboard takes no image in this
// web view, nor text without a click (a terminal program's copy request has none), so the page
// hands them to the back end, which offers them through GTK's clipboard.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace moriv {

// The bytes of a PNG image sent as "data:image/png;base64,…", or why they are not one.
std::expected<std::string, std::string> png_from_data_url(std::string_view url);

// Puts the image on the CLIPBOARD selection of the default display. Main thread.
std::expected<void, std::string> preview_copy_image(Arg<"dataUrl", std::string> data_url);

// Longest text taken onto the clipboard.
inline constexpr std::size_t kClipboardTextMax = 4 * 1024 * 1024;

// Puts UTF-8 text on the CLIPBOARD selection of the default display. Main thread.
std::expected<void, std::string> clipboard_write_text(Arg<"text", std::string> text);

void register_preview_clipboard_command(CommandRegistry& r);

}  // namespace moriv
