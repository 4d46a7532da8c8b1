#include "preview/clipboard.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace moriv {

namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// ASCII only: the locale GTK sets must not widen the alphabet.
bool base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict: g_base64_decode skips what it does not know, which would turn garbage into an image.
bool strict_base64(std::string_view s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    std::size_t body = s.size();
    while (body > s.size() - 2 && s[body - 1] == '=') --body;
    return std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(body), base64_char);
}

struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

std::expected<Pixbuf, std::string> load_png(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::unexpected(std::string("no PNG loader"));
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // Closing also reports a truncated image.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    if (!pixbuf) {
        std::string why = error ? error->message : "no image";
        if (error) g_error_free(error);
        return std::unexpected("not a PNG image: " + why);
    }
    return Pixbuf(pixbuf);
}

}  // namespace

std::expected<std::string, std::string> png_from_data_url(std::string_view url) {
    if (url.size() < kPrefix.size() || !std::equal(kPrefix.begin(), kPrefix.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        }))
        return std::unexpected(std::string("not a PNG data URL"));
    std::string b64(url.substr(kPrefix.size()));
    if (!strict_base64(b64)) return std::unexpected(std::string("the image is not valid base64"));
    gsize size = 0;
    guchar* raw = g_base64_decode(b64.c_str(), &size);
    std::string bytes(reinterpret_cast<const char*>(raw), size);
    g_free(raw);
    if (!bytes.starts_with(kPngSignature)) return std::unexpected(std::string("not a PNG image"));
    return bytes;
}

std::expected<void, std::string> preview_copy_image(Arg<"dataUrl", std::string> data_url) {
    auto bytes = png_from_data_url(*data_url);
    if (!bytes) return std::unexpected(bytes.error());
    auto pixbuf = load_png(*bytes);
    if (!pixbuf) return std::unexpected(pixbuf.error());
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    // The clipboard keeps its own reference and serves the image while the app owns the selection.
    gtk_clipboard_set_image(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD), pixbuf->get());
    return {};
}

std::expected<void, std::string> clipboard_write_text(Arg<"text", std::string> text) {
    if (text->size() > kClipboardTextMax) return std::unexpected(std::string("the text is too long for the clipboard"));
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        return std::unexpected(std::string("the text is not UTF-8"));
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("no display"));
    gtk_clipboard_set_text(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD), text->data(),
                           static_cast<gint>(text->size()));
    return {};
}

void register_preview_clipboard_command(CommandRegistry& r) {
    r.add("preview_copy_image", Runs::Main, &preview_copy_image);
    r.add("clipboard_write_text", Runs::Main, &clipboard_write_text);
}

}  // namespace moriv
