#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/context.hpp"
#include "shell/page_origin.hpp"

using moriv::shell::dev_server_built_in;
using moriv::shell::kAppOrigin;
using moriv::shell::loopback_dev_origin;
using moriv::shell::page_origin;
using moriv::shell::shows_origin;

TEST(PageOrigin, OnlyALoopbackServerWithAPortIsADevelopmentOrigin) {
    struct Case {
        const char* url;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5173", "http://127.0.0.1:5173"},
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"https://127.0.0.1:5173", "https://127.0.0.1:5173"},
        {"http://127.1.2.3:8080", "http://127.1.2.3:8080"},
        {"http://[::1]:5173", "http://[::1]:5173"},
        // Another machine, or a name that could resolve to one.
        {"http://192.168.1.10:5173", std::nullopt},
        {"http://localhost:5173", std::nullopt},
        {"http://example.test:5173", std::nullopt},
        {"http://127.0.0.1.example.test:5173", std::nullopt},
        {"http://128.0.0.1:5173", std::nullopt},
        {"http://127.0.0.256:5173", std::nullopt},
        {"http://127.0.0:5173", std::nullopt},
        // A user part hides the real host behind it.
        {"http://127.0.0.1:5173@example.test:5173", std::nullopt},
        {"http://example.test@127.0.0.1:5173", std::nullopt},
        // No port, a port out of range, or not a number.
        {"http://127.0.0.1", std::nullopt},
        {"http://127.0.0.1:", std::nullopt},
        {"http://127.0.0.1:0", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"http://127.0.0.1:51x3", std::nullopt},
        // The pages' own paths are the app's; other schemes are no server.
        {"http://127.0.0.1:5173/other/", std::nullopt},
        {"http://127.0.0.1:5173?x=1", std::nullopt},
        {"file:///tmp/index.html", std::nullopt},
        {"moriv-app://localhost", std::nullopt},
        {"ws://127.0.0.1:5173", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(loopback_dev_origin(c.url), c.origin) << c.url;
}

TEST(PageOrigin, AnAddressShowsAnOriginAtItOrUnderIt) {
    EXPECT_TRUE(shows_origin("moriv-app://localhost", "moriv-app://localhost"));
    EXPECT_TRUE(shows_origin("moriv-app://localhost/index.html", "moriv-app://localhost"));
    EXPECT_TRUE(shows_origin("http://127.0.0.1:5173/splash.html", "http://127.0.0.1:5173"));
    EXPECT_FALSE(shows_origin("moriv-app://localhost.example.test/", "moriv-app://localhost"));
    EXPECT_FALSE(shows_origin("http://127.0.0.1:51730/", "http://127.0.0.1:5173"));
    EXPECT_FALSE(shows_origin("http://127.0.0.1:5173/", "moriv-app://localhost"));
}

class PageOriginFromEnvironment : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("MORIV_DEV_SERVER_URL"); }
};

TEST_F(PageOriginFromEnvironment, TheAppOriginUnlessABuildForDevelopmentNamesALoopbackServer) {
    ::unsetenv("MORIV_DEV_SERVER_URL");
    EXPECT_EQ(page_origin(), kAppOrigin);
    ::setenv("MORIV_DEV_SERVER_URL", "", 1);
    EXPECT_EQ(page_origin(), kAppOrigin);
    ::setenv("MORIV_DEV_SERVER_URL", "http://192.168.1.10:5173", 1);
    EXPECT_EQ(page_origin(), kAppOrigin);
    ::setenv("MORIV_DEV_SERVER_URL", "http://127.0.0.1:5173/", 1);
    EXPECT_EQ(page_origin(), dev_server_built_in() ? "http://127.0.0.1:5173" : kAppOrigin);
}

#ifdef NDEBUG
#ifndef MORIV_DEV_SERVER
// The build CI tests and ships: the variable has no effect at all.
TEST_F(PageOriginFromEnvironment, AReleaseBuildIgnoresTheDevelopmentServer) {
    EXPECT_FALSE(dev_server_built_in());
    ::setenv("MORIV_DEV_SERVER_URL", "http://127.0.0.1:5173", 1);
    EXPECT_EQ(page_origin(), kAppOrigin);
}
#endif
#endif

TEST(PageOrigin, TheBridgeGoesToTheOriginsPagesOnly) {
    // The app's own pattern is what it always was; WebKit's patterns take no port.
    EXPECT_EQ(moriv::shell::user_script_pattern(kAppOrigin), "moriv-app://localhost/*");
    EXPECT_EQ(moriv::shell::user_script_pattern("http://127.0.0.1:5173"), "http://127.0.0.1/*");
    EXPECT_EQ(moriv::shell::user_script_pattern("http://[::1]:5173"), "http://[::1]/*");
    // So the script itself checks the port.
    EXPECT_EQ(moriv::shell::only_at_origin("http://127.0.0.1:5173", "go();"),
              R"(if (location.origin === "http://127.0.0.1:5173") go();)");
}
