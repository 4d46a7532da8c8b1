// The start-up's capture of the login shell's environment: it runs on its queue while the caller
// goes on, and the waits for it end once it has been taken.
#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "lib/work_queue.hpp"
#include "platform/child_environment.hpp"
#include "support/login_home.hpp"

using namespace moriv;

TEST(StartLoginEnvironment, RunsBesideTheCallerAndTheWaitsEndWhenItIsTaken) {
    test::LoginHome login;
    test::ScopedEnv shell("SHELL", "/usr/bin/bash");
    const auto go = login.home / "go";
    // The shell goes on only once the test says so: until then the capture is certainly under way.
    login.file(".profile", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\nexport PATH=\"" +
                               login.tools.str() + ":$PATH\"\n");
    WorkQueue queue("test-login-environment", 1);
    start_login_environment(queue);
    EXPECT_NE(platform::child_environment_value("PATH").value_or("").rfind(login.tools.str(), 0), 0u)
        << "the caller is back before the shell has ended";

    test::write_bytes(go, "");
    EXPECT_TRUE(platform::wait_for_child_environment());
    EXPECT_EQ(platform::child_environment_value("PATH").value_or("").rfind(login.tools.str() + ":", 0), 0u)
        << platform::child_environment_value("PATH").value_or("(none)");
    queue.shutdown();
}
