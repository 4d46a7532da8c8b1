#pragma once
// A locale whose decimal point is a comma, as a Russian or German desktop has: the installed
// ru_RU.UTF-8 when there is one, else one compiled with localedef into a temporary folder that
// LOCPATH names. None when neither works (no locale sources on the machine): callers skip.
#include <clocale>
#include <cstring>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace moriv::test {

class CommaLocale {
public:
    static constexpr const char* kName = "ru_RU.UTF-8";

    CommaLocale() {
        if (const char* l = std::setlocale(LC_NUMERIC, nullptr)) before_ = l;
        if (usable()) return;
        dir_.emplace("moriv-locale");
        auto built =
            platform::run_process({{"localedef", "-i", "ru_RU", "-f", "UTF-8", (dir_->path() / kName).string()},
                                   std::nullopt,
                                   {},
                                   {},
                                   std::chrono::seconds(60)});
        if (!built || built->status != 0) return;
        locpath_ = dir_->path().string();
        ::setenv("LOCPATH", locpath_->c_str(), 1);
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, before_.c_str());
        if (locpath_) ::unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Whether LC_NUMERIC can be set to the locale and its decimal point is a comma.
    bool usable() const {
        if (!std::setlocale(LC_NUMERIC, kName)) return false;
        bool comma = std::strcmp(std::localeconv()->decimal_point, ",") == 0;
        std::setlocale(LC_NUMERIC, before_.c_str());
        return comma;
    }
    // Switches this process's LC_NUMERIC to it (undone when this object ends).
    bool enter() const { return std::setlocale(LC_NUMERIC, kName) != nullptr; }
    // The LOCPATH a child needs to find it, when it was built here.
    const std::optional<std::string>& locpath() const { return locpath_; }

private:
    std::string before_ = "C";
    std::optional<TempDir> dir_;
    std::optional<std::string> locpath_;
};

}  // namespace moriv::test
