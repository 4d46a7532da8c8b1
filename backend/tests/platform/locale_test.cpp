/*
 * Checks how the interface language tag is picked from the POSIX locale variables. The code under
 * test reads its variables through a lookup callback, so each case hands it a map instead of the
 * process environment, and nothing has to be set or restored.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/locale.hpp"

TEST(OsLocale, FromPosixVariables) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::string want;
    };
    std::vector<Case> cases = {
        {{}, "en"},
        {{{"LANG", "ru_RU.UTF-8"}}, "ru-RU"},
        {{{"LANG", "de_DE@euro"}}, "de-DE"},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        // The first variable that is set and not empty decides; C and POSIX are the English default.
        {{{"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
        {{{"LC_ALL", "POSIX"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
        {{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, "en"},
        {{{"LC_MESSAGES", "C"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
        {{{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, "fr-FR"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}}, "en"},
        // As gettext does, a locale set to C also sets LANGUAGE aside.
        {{{"LANGUAGE", "it"}, {"LC_ALL", "C"}}, "en"},
        {{{"LANGUAGE", "it"}, {"LC_ALL", ""}, {"LANG", "POSIX"}}, "en"},
        {{{"LC_MESSAGES", "pt_BR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "pt-BR"},
        {{{"LANGUAGE", ":uk:ru"}, {"LANG", "en_US.UTF-8"}}, "uk"},
        {{{"LANGUAGE", ""}, {"LC_ALL", "ja_JP.eucJP"}}, "ja-JP"},
        {{{"LANGUAGE", "sr_RS@latin"}}, "sr-RS"},
    };
    for (auto& c : cases) {
        // The lookup keeps unset and empty apart: an absent key gives nullopt, a key mapped to ""
        // gives an empty string, which is what the rows with an empty LC_ALL pass on.
        auto got = moriv::platform::preferred_ui_language([&](const char* n) -> std::optional<std::string> {
            auto it = c.env.find(n);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        });
        // Names the failing row by its variables; the row without any prints nothing.
        std::string env;
        for (const auto& [k, v] : c.env) env += k + "=" + v + " ";
        EXPECT_EQ(got, c.want) << env;
    }
}
