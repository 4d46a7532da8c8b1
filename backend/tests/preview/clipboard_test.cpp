// Screenshots to the clipboard: which data URLs are taken as PNG images, and the command's
// answers before it ever reaches a display.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "preview/clipboard.hpp"
#include "preview/support.hpp"

namespace moriv {
namespace {

// A real 3 by 2 PNG, as a canvas or the view's snapshot would give it.
std::string small_png() {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(p, 0x3366ccff);
    gchar* buf = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buf, &size, "png", nullptr, nullptr));
    std::string out(buf, size);
    g_free(buf);
    g_object_unref(p);
    return out;
}

std::string b64(const std::string& bytes) {
    gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(s);
    g_free(s);
    return out;
}

TEST(PreviewClipboard, OnlyBase64PngDataUrlsAreImages) {
    const std::string png = small_png();
    const std::string good = b64(png);
    struct Case {
        std::string url;
        const char* error;  // nullptr: taken
    };
    for (const auto& [url, error] : std::vector<Case>{
             {"data:image/png;base64," + good, nullptr},
             {"DATA:Image/PNG;Base64," + good, nullptr},
             {"data:image/jpeg;base64," + good, "not a PNG data URL"},
             {"data:image/png," + good, "not a PNG data URL"},
             {"http://localhost/shot.png", "not a PNG data URL"},
             {"", "not a PNG data URL"},
             {"data:image/png;base64,", "the image is not valid base64"},
             {"data:image/png;base64," + good.substr(0, good.size() - 1), "the image is not valid base64"},
             {"data:image/png;base64,@@@@" + good, "the image is not valid base64"},
             {"data:image/png;base64," + good + "\n", "the image is not valid base64"},
             {"data:image/png;base64," + b64("hello, world"), "not a PNG image"},
         }) {
        auto got = png_from_data_url(url);
        if (!error) {
            ASSERT_TRUE(got) << url.substr(0, 40) << ": " << got.error();
            EXPECT_EQ(*got, png);
        } else {
            ASSERT_FALSE(got) << url.substr(0, 40);
            EXPECT_EQ(got.error(), error) << url.substr(0, 40);
        }
    }
}

TEST(PreviewClipboard, CommandRefusesWhatIsNoImageAndNeedsADisplay) {
    previewtest::Harness h;
    register_preview_clipboard_command(*h.registry);
    const std::string png = small_png();
    // The signature alone passes the URL check; the decoder then finds the image cut short.
    auto cut = h.call("preview_copy_image", {{"dataUrl", "data:image/png;base64," + b64(png.substr(0, 20))}});
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("not a PNG image: ")) << cut.error();
    auto text = h.call("preview_copy_image", {{"dataUrl", "data:text/plain;base64,aGk="}});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "not a PNG data URL");
    EXPECT_FALSE(h.call("preview_copy_image", Json::object()));
    EXPECT_FALSE(h.call("preview_copy_image", {{"dataUrl", nullptr}}));
    // No GTK display in this process: a good image gets a clear answer instead of a crash.
    auto no_display = h.call("preview_copy_image", {{"dataUrl", "data:image/png;base64," + b64(png)}});
    ASSERT_FALSE(no_display);
    EXPECT_EQ(no_display.error(), "no display");
}

TEST(PreviewClipboard, TextCommandTakesOnlyBoundedUtf8AndNeedsADisplay) {
    previewtest::Harness h;
    register_preview_clipboard_command(*h.registry);
    auto too_long = h.call("clipboard_write_text", {{"text", std::string(kClipboardTextMax + 1, 'a')}});
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "the text is too long for the clipboard");
    EXPECT_FALSE(h.call("clipboard_write_text", Json::object()));
    EXPECT_FALSE(h.call("clipboard_write_text", {{"text", nullptr}}));
    // Text in bounds reaches the display check, the last before the clipboard.
    for (const std::string& text : {std::string("hello \xF0\x9F\xA4\x96"), std::string(kClipboardTextMax, 'a')}) {
        auto got = h.call("clipboard_write_text", {{"text", text}});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "no display");
    }
}

}  // namespace
}  // namespace moriv
