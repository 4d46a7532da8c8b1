// The home folder and tilde paths: HOME when it is usable, else the password database.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ssh/home.hpp"

namespace moriv::test {
namespace {

// Restores HOME when the test ends.
struct HomeVariable {
    std::optional<std::string> saved;
    HomeVariable() {
        if (const char* h = std::getenv("HOME")) saved = h;
    }
    ~HomeVariable() {
        if (saved) ::setenv("HOME", saved->c_str(), 1);
        else ::unsetenv("HOME");
    }
};

std::string account_home() { return ::getpwuid(::getuid())->pw_dir; }

TEST(HomeFolder, HomeWhenSetElseThePasswordDatabase) {
    HomeVariable keep;
    ::setenv("HOME", "/srv/learner", 1);
    EXPECT_EQ(ssh::home_folder(), "/srv/learner");
    ::unsetenv("HOME");
    EXPECT_EQ(ssh::home_folder(), account_home());
    ::setenv("HOME", "/bad/\xff\xfe", 1);
    EXPECT_EQ(ssh::home_folder(), account_home()) << "a HOME that is not text is not used";
    ::setenv("HOME", "", 1);
    EXPECT_EQ(ssh::home_folder(), account_home());
}

TEST(HomeFolder, TildeExpansion) {
    HomeVariable keep;
    ::setenv("HOME", "/home/a", 1);
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c :
         {Case{"~", "/home/a"}, Case{"~/.ssh/id_rsa", "/home/a/.ssh/id_rsa"}, Case{"~bob/k", "/home/abob/k"},
          Case{"/abs/~/x", "/abs/~/x"}, Case{"rel/~", "rel/~"}, Case{"", ""}})
        EXPECT_EQ(ssh::expand_tilde(c.in), c.out) << c.in;
    ::unsetenv("HOME");
    EXPECT_EQ(ssh::expand_tilde("~/.ssh/id_rsa"), account_home() + "/.ssh/id_rsa");
}

}  // namespace
}  // namespace moriv::test
