#pragma once
// A home of its own for a login shell: its start-up files, and a folder of tools that only those
// files put on PATH. HOME points at it while it lives; the children's base environment is ours
// again when it ends.
#include <chrono>
#include <optional>
#include <string>

#include "platform/child_environment.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace moriv::test {

struct LoginHome {
    TempDir home{"moriv-login-home"};
    TempDir tools{"moriv-login-tools"};
    ScopedEnv home_env{"HOME", home.str()};
    // The shells look here first for their files; the tests' own must not.
    ScopedEnv xdg_config{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv zdotdir{"ZDOTDIR", std::nullopt};
    ScopedEnv resolving{"MORIV_RESOLVING_ENVIRONMENT", std::nullopt};

    LoginHome() { platform::reset_child_environment(); }
    ~LoginHome() { platform::reset_child_environment(); }

    void file(const std::string& rel, const std::string& text) const { write_bytes(home / rel, text); }

    // A login profile as a new account gets it: bash reads ~/.bashrc through it.
    void skeleton_profile() const {
        file(".profile", "if [ -n \"$BASH_VERSION\" ] && [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n");
    }

    platform::LoginShellCapture capture(const std::string& shell,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        platform::LoginShellCapture c;
        c.shell = shell;
        c.timeout = timeout;
        c.cwd = home.path();
        return c;
    }
};

}  // namespace moriv::test
