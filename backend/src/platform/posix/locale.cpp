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
    // The messages locale is the first of these that is set and not empty, as setlocale reads them.
    std::optional<std::string> messages;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto v = getenv_fn(name);
        if (v && !v->empty()) {
            messages = std::move(v);
            break;
        }
    }
    // The C locale is English, and (as gettext has it) sets LANGUAGE aside.
    std::optional<std::string> messages_tag = messages ? tag_of(*messages) : std::nullopt;
    if (messages && !messages_tag) return "en";
    // LANGUAGE is a colon-separated priority list.
    if (auto lang = getenv_fn("LANGUAGE")) {
        std::size_t start = 0;
        while (start <= lang->size()) {
            auto end = lang->find(':', start);
            if (end == std::string::npos) end = lang->size();
            if (auto t = tag_of(lang->substr(start, end - start))) return *t;
            start = end + 1;
        }
    }
    return messages_tag.value_or("en");
}

std::string preferred_ui_language() {
    return preferred_ui_language([](const char* n) -> std::optional<std::string> {
        const char* v = std::getenv(n);
        if (!v) return std::nullopt;
        return std::string(v);
    });
}

}  // namespace moriv::platform
