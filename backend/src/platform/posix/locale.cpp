#include <cstdlib>

#include "platform/locale.hpp"

namespace moriv::platform {

namespace {
// "ru_RU.UTF-8@euro" → "ru-RU"; "C", "POSIX" and empty → nothing.
std::optional<std::string> tag_of(std::string v) {
    if (auto at = v.find('@'); at != std::string::npos) v.erase(at);
    if (auto dot = v.find('.'); dot != std::string::npos) v.erase(dot);
    if (v.empty() || v == "C" || v == "POSIX") return std::nullopt;
    for (auto& c : v)
        if (c == '_') c = '-';
    return v;
}
}  // namespace

std::string preferred_ui_language(const std::function<std::optional<std::string>(const char*)>& getenv_fn) {
    // LANGUAGE is a colon-separated priority list; the others hold one locale each.
    if (auto lang = getenv_fn("LANGUAGE")) {
        std::size_t start = 0;
        while (start <= lang->size()) {
            auto end = lang->find(':', start);
            if (end == std::string::npos) end = lang->size();
            if (auto t = tag_of(lang->substr(start, end - start))) return *t;
            start = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto v = getenv_fn(name);
        if (!v) continue;
        if (auto t = tag_of(*v)) return *t;
    }
    return "en";
}

std::string preferred_ui_language() {
    return preferred_ui_language([](const char* n) -> std::optional<std::string> {
        const char* v = std::getenv(n);
        if (!v) return std::nullopt;
        return std::string(v);
    });
}

}  // namespace moriv::platform
