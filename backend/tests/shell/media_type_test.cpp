#include <gtest/gtest.h>

#include "shell/assets/media_type.hpp"

using moriv::assets::media_type;

TEST(MediaType, SignatureBeforeExtension) {
    struct Case {
        std::string body, path, type;
    };
    const std::vector<Case> cases = {
        {"<!DOCTYPE html><html>", "settings", "text/html"},
        {"<!doctype HTML>", "x.js", "text/html"},
        {"\n  <html lang=\"en\">", "page", "text/html"},
        {"<HEAD>", "a", "text/html"},
        {"<script>", "a", "text/html"},
        {"<body class=x>", "a", "text/html"},
        {"<div>", "a", "text/html"},
        {"<p>hi", "a", "text/html"},
        {"<!-- note -->", "a.css", "text/html"},
        {"<pre>", "a.txt", "text/plain"},                // "<p" must end the tag
        {"<html", "a.bin", "application/octet-stream"},  // a tag needs its end
        {std::string("wOF2\0\0", 6), "font.woff2", "application/font-woff"},
        {std::string("wOFF\0\0", 6), "font.woff", "application/font-woff"},
        {std::string("wOF2\0\0", 6), "font.bin", "application/font-woff"},
        {"\x89PNG\r\n\x1a\n....", "logo.png", "image/png"},
        // SVG text is never sniffed, so a leading comment does not make it HTML.
        {"<!-- logo --><svg/>", "assets/logo.svg", "image/svg+xml"},
        {"<!-- logo --><svg/>", "assets/LOGO.SVG", "image/svg+xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_type(c.body, c.path), c.type) << c.path << " / " << c.body;
}

TEST(MediaType, ExtensionTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.css", "text/css"},
        {"a.less", "text/css"},
        {"a.sass", "text/css"},
        {"a.styl", "text/css"},
        {"a.csv", "text/csv"},
        {"a.html", "text/html"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"assets/index-BabR75_E.js", "text/javascript"},
        {"a.mjs", "text/javascript"},
        {"A.JS", "text/javascript"},
        {"a.json", "application/json"},
        {"a.jsonld", "application/ld+json"},
        {"a.mp4", "video/mp4"},
        {"a.rtf", "application/rtf"},
        {"a.svg", "image/svg+xml"},
        {"a.txt", "text/plain"},
        {"a.bin", "application/octet-stream"},
        {"settings", "application/octet-stream"},
        {"assets/.hidden", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"assets/index-BabR75_E.js.map", "text/html"},
        {"a.wasm", "text/html"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(media_type("plain text", path), type) << path;
}
