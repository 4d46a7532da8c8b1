/*
 * Puts PNG images and text on the desktop clipboard through GTK. An image passes from data URL to
 * base64 to raw bytes to a decoded pixbuf, and the first step that fails ends the command with its
 * reason, before the clipboard is touched. Text needs only a length and an encoding check. Both
 * commands are registered to run on the main thread, where GTK must be used.
 */
#include "preview/clipboard.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "lib/base64.hpp"

namespace moriv {

namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

std::expected<Pixbuf, std::string> load_png(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::unexpected(std::string("no PNG loader"));
    GError* error = nullptr;
    // If the write fails, error is already set, so the close below gets a null pointer instead:
    // GLib does not allow a set error to be overwritten. The close still has to happen before the
    // loader is released.
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // Closing also reports a truncated image.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it hands out, so without this extra reference the image would go
    // away with the loader. The returned Pixbuf gives it back.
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
    // The size test keeps the comparison from reading past a short URL. Only the URL's letters are
    // lowered, so "DATA:image/PNG;base64," matches, and kPrefix itself must stay lower-case.
    if (url.size() < kPrefix.size() || !std::equal(kPrefix.begin(), kPrefix.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        }))
        return std::unexpected(std::string("not a PNG data URL"));
    // Padded as a canvas or the view's snapshot writes it; strict, so that garbage is no image.
    std::string_view b64 = url.substr(kPrefix.size());
    auto raw = b64.empty() ? std::nullopt : base64_decode(b64, Base64Padding::Required);
    if (!raw) return std::unexpected(std::string("the image is not valid base64"));
    std::string bytes(raw->begin(), raw->end());
    // A cheap check that refuses other content before any decoder sees it.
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
    // With an explicit length, GLib also rejects text that holds a NUL byte. The limit above keeps
    // the length well within the gint used below.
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
