// The login shell's environment with the real shells (bash, zsh, fish) in homes of their own, and
// the children's base environment that every spawn starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "lib/work_queue.hpp"
#include "platform/child_environment.hpp"
#include "platform/process.hpp"
#include "platform/pty.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/login_home.hpp"
#include "support/processes.hpp"

using namespace moriv;
using namespace moriv::platform;
using moriv::test::LoginHome;
using moriv::test::ScopedEnv;
using namespace std::chrono_literals;

namespace {

// The first match wins, and a missing variable gives nullopt, which keeps it apart from one that
// is set but empty.
std::optional<std::string> value_of(const EnvVars& vars, std::string_view name) {
    for (const auto& [n, v] : vars)
        if (n == name) return v;
    return std::nullopt;
}

bool path_has(const EnvVars& vars, const std::string& folder) {
    auto path = value_of(vars, "PATH");
    if (!path) return false;
    // Colons around both sides make only whole entries match: /opt/t is not found in
    // /opt/t2:/usr/bin, because ":/opt/t2:/usr/bin:" does not contain ":/opt/t:".
    std::string p = ":" + *path + ":";
    return p.find(":" + folder + ":") != std::string::npos;
}

}  // namespace

TEST(LoginEnvironment, EachShellsStartUpFilesAddToPathAndTheirOutputIsLeftOut) {
    struct Case {
        // The body holds the placeholder TOOLS, since the tools folder is known only once the
        // row's own home exists.
        std::string shell, file, body;
    };
    // Each start-up file prints on its way, as some do; none of it may pass for the environment.
    const std::string noise = "echo 'hello from the start-up file'\nprintf 'PATH=/fake\\0HOME=/fake\\0'\n";
    for (const Case& c : {
             Case{"/usr/bin/bash", ".bashrc", noise + "export PATH=\"TOOLS:$PATH\"\n"},
             Case{"/usr/bin/bash", ".profile", noise + "PATH=\"TOOLS:$PATH\"; export PATH\n"},
             Case{"/usr/bin/zsh", ".zshrc", noise + "export PATH=\"TOOLS:$PATH\"\n"},
             Case{"/usr/bin/zsh", ".zprofile", noise + "export PATH=\"TOOLS:$PATH\"\n"},
             Case{"/usr/bin/fish", ".config/fish/config.fish",
                  "echo 'hello from the start-up file'\nset -gx PATH TOOLS $PATH\n"},
         }) {
        SCOPED_TRACE(c.shell + " " + c.file);
        LoginHome login;
        // A bash login shell reads .profile, not .bashrc, so this row needs a profile as well.
        if (c.file == ".bashrc") login.skeleton_profile();
        std::string body = c.body;
        // Replaces the first TOOLS only, 5 being its length. Each body must contain it once;
        // without it find gives npos and replace throws.
        body.replace(body.find("TOOLS"), 5, login.tools.str());
        login.file(c.file, body);
        auto got = capture_login_environment(login.capture(c.shell));
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_TRUE(path_has(*got, login.tools.str())) << value_of(*got, "PATH").value_or("(no PATH)");
        EXPECT_FALSE(path_has(*got, "/fake"));
        EXPECT_EQ(value_of(*got, "HOME"), login.home.str());
    }
}

TEST(LoginEnvironment, ValuesKeepTheirLineBreaksAndEqualsSigns) {
    LoginHome login;
    // The line break inside the quotes is a real one. Splitting the output at line ends would cut
    // MULTI short and make up a variable called second. EMPTY must come back as present with no
    // text, not as missing.
    login.file(".profile", "export MULTI='first line\nsecond=line'\nexport EMPTY=\n");
    auto got = capture_login_environment(login.capture("/usr/bin/bash"));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(value_of(*got, "MULTI"), "first line\nsecond=line");
    EXPECT_EQ(value_of(*got, "EMPTY"), "");
}

TEST(LoginEnvironment, AShellThatHangsFailsWithinTheLimitAndItsGroupIsKilled) {
    LoginHome login;
    const auto pid_file = login.home / "pid";
    // The shell writes its own pid before it hangs. The sleep is a child of that shell, so killing
    // the shell alone would leave it running.
    login.file(".profile", "echo $$ > '" + pid_file.string() + "'\nsleep 1000\n");
    auto started = std::chrono::steady_clock::now();
    auto got = capture_login_environment(login.capture("/usr/bin/bash", 1s));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "the shell did not finish within 1000 ms");
    // Far below the rc's own sleep: the limit ended it, not the shell.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // The shell's pid serves as the group id below, which works because the shell leads its own
    // process group.
    int pid = std::stoi(moriv::test::read_bytes(pid_file));
    EXPECT_TRUE(moriv::test::eventually([&] { return moriv::test::live_group_members(pid) == 0; }));
}

TEST(LoginEnvironment, ABackgroundProgramThatHoldsTheOutputOpenDoesNotLoseTheEnvironment) {
    LoginHome login;
    // The background sleep inherits the shell's output, so end of file does not come when the
    // shell exits. What was printed by then must still count, even with a limit of one second.
    login.file(".profile", "export PATH=\"" + login.tools.str() + ":$PATH\"\nsleep 1000 &\n");
    auto got = capture_login_environment(login.capture("/usr/bin/bash", 1s));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_TRUE(path_has(*got, login.tools.str()));
}

TEST(LoginEnvironment, AShellThatFailsOrAsksOrPrintsNoEnvironmentGivesAReason) {
    struct Case {
        std::string shell, profile, reason;
    };
    // In the last row read meets the end of its input at once and fails, so the profile exits with
    // 3 before any environment can be printed. The status in the reason shows which step ended the
    // shell.
    for (const Case& c : {
             Case{"/does/not/exist", "", "the shell could not be started: No such file or directory (os error 2)"},
             Case{"/bin/false", "", "the shell printed no environment (exit status 1)"},
             // Asks on a standard input that has nothing for it, then gives up.
             Case{"/usr/bin/bash", "read -r answer || exit 3\n", "the shell printed no environment (exit status 3)"},
         }) {
        SCOPED_TRACE(c.shell);
        LoginHome login;
        if (!c.profile.empty()) login.file(".profile", c.profile);
        auto got = capture_login_environment(login.capture(c.shell));
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.reason);
    }
    LoginHome login;
    // Three times the lowered limit of 100000 bytes, printed by the profile itself: start-up
    // output counts towards the limit too.
    login.file(".profile", "head -c 300000 /dev/zero | tr '\\0' x\n");
    auto capture = login.capture("/usr/bin/bash");
    capture.max_output = 100000;
    auto got = capture_login_environment(capture);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "the shell printed more than 100000 bytes");
}

// PATH is the login shell's, then the folders of ours it lacks (/etc/profile sets it anew).
TEST(LoginEnvironment, TheSessionStaysOursAndTheShellsOwnVariablesAreDropped) {
    // PATH is here twice to show that the first one counts: /second must not turn up in the
    // result.
    const EnvVars captured = {
        {"PATH", "/login/bin:/usr/bin"},
        {"DISPLAY", ":99"},
        {"WAYLAND_DISPLAY", "login-0"},
        {"PWD", "/home/u"},
        {"OLDPWD", "/"},
        {"SHLVL", "2"},
        {"_", "/usr/bin/env"},
        {"XDG_SESSION_TYPE", "tty"},
        {"MORIV_TEST_MARK", "login"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/login"},
        {"LANG", "de_DE.UTF-8"},
        {"PATH", "/second"},
    };
    // Of our PATH only /opt/ours/bin and /usr/games are added. /usr/bin and /login/bin are in the
    // login PATH already, the empty entry is dropped, and the repeated /opt/ours/bin is added
    // once.
    const EnvVars own = {
        {"PATH", "/opt/ours/bin:/usr/bin::/login/bin:/opt/ours/bin:/usr/games"},
        {"DISPLAY", ":5"},
        {"XDG_RUNTIME_DIR", "/run/user/1"},
        {"XAUTHORITY", "/x/auth"},
        {"XDG_SESSION_TYPE", "x11"},
        {"MORIV_TEST_MARK", "ours"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/ours"},
        {"APPIMAGE", "/a/moriv.AppImage"},
        {"SHLVL", "1"},
        {"LANG", "C"},
    };
    // The order is compared too: the login's variables first, then ours. WAYLAND_DISPLAY is gone
    // although we have none to put in its place, so a session variable is never filled in from the
    // login shell. SHLVL is dropped from both sides, while LANG takes the login's value over ours.
    const EnvVars expected = {
        {"PATH", "/login/bin:/usr/bin:/opt/ours/bin:/usr/games"},
        {"LANG", "de_DE.UTF-8"},
        {"DISPLAY", ":5"},
        {"XDG_RUNTIME_DIR", "/run/user/1"},
        {"XAUTHORITY", "/x/auth"},
        {"XDG_SESSION_TYPE", "x11"},
        {"MORIV_TEST_MARK", "ours"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/ours"},
        {"APPIMAGE", "/a/moriv.AppImage"},
    };
    EXPECT_EQ(merge_login_environment(captured, own), expected);
}

TEST(LoginEnvironment, AdoptedOnceEverySpawnStartsFromItAndTheLogHoldsNoValue) {
    LoginHome login;
    ScopedEnv display("DISPLAY", ":5");
    login.file(".profile", "export PATH=\"" + login.tools.str() + ":$PATH\"\nexport DISPLAY=:99 SECRET_TOKEN=s3cr3t\n");
    // The script prints one variable from each source: DISPLAY from our session, SECRET_TOKEN from
    // the login shell and COLOR from the single spawn.
    login.tools.script("only-on-login-path", "echo \"found $DISPLAY $SECRET_TOKEN $COLOR\"\n");
    ASSERT_FALSE(find_on_path("only-on-login-path")) << "the tool must be on the login PATH only";

    // The capture must exist before the adoption, or the lines logged during it would be missed.
    moriv::test::LogCapture logs;
    ASSERT_TRUE(adopt_login_environment(login.capture("/usr/bin/bash")));
    EXPECT_TRUE(wait_for_child_environment());
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find(login.tools.str()), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    }
    EXPECT_TRUE(logs.has("Login shell environment taken")) << testing::PrintToString(logs.lines());

    EXPECT_EQ(child_environment_value("SECRET_TOKEN"), "s3cr3t");
    EXPECT_EQ(child_environment_value("DISPLAY"), ":5");
    EXPECT_TRUE(find_on_path("only-on-login-path"));
    EXPECT_TRUE(path_has(environment_with({}), login.tools.str()));

    // A plain child (a detection probe, a development server) ...
    auto run = run_process({.argv = {"only-on-login-path"}, .env = {{"COLOR", "x"}}, .timeout = 20s});
    ASSERT_TRUE(run.has_value()) << run.error().message();
    EXPECT_EQ(run->out, "found :5 s3cr3t x\n");
    // ... and one in a terminal.
    auto pair = open_pty({24, 80});
    ASSERT_TRUE(pair.has_value());
    PtyCommand cmd;
    cmd.program = "only-on-login-path";
    auto child = pair->slave.spawn(cmd, WorkPool::shared().io());
    ASSERT_TRUE(child.has_value()) << child.error();
    auto reader = pair->master.clone_reader();
    ASSERT_TRUE(reader.has_value());
    std::string out;
    char buf[256];
    // The output may arrive in pieces, so reading goes on until a line break follows the word. A
    // failed read also ends the loop, and the check after it then shows what came.
    auto line_done = [&] {
        auto at = out.find("found");
        return at != std::string::npos && out.find('\n', at) != std::string::npos;
    };
    while (!line_done()) {
        auto n = reader->read(buf);
        if (!n) break;
        out.append(buf, *n);
    }
    // COLOR is not set for this child, which leaves the space at the end, and the terminal turns
    // the line feed into \r\n.
    EXPECT_NE(out.find("found :5 s3cr3t \r\n"), std::string::npos) << out;

    // The adopted environment is shared by the whole process, so it is put back for the tests that
    // follow. The tool disappearing from the search shows that this took effect.
    reset_child_environment();
    EXPECT_FALSE(find_on_path("only-on-login-path"));
}

TEST(LoginEnvironment, AFailedCaptureLeavesOursWithAWarning) {
    LoginHome login;
    // PATH is exported before the hang, so the last check also shows that nothing is taken from a
    // capture that was cut off.
    login.file(".profile", "export PATH=\"" + login.tools.str() + ":$PATH\"\nsleep 1000\n");
    moriv::test::LogCapture logs;
    EXPECT_FALSE(adopt_login_environment(login.capture("/usr/bin/bash", 1s)));
    EXPECT_FALSE(wait_for_child_environment());
    EXPECT_TRUE(
        logs.has("Login shell environment not taken: the shell did not finish within 1000 ms; children "
                 "start from the app's own"))
        << testing::PrintToString(logs.lines());
    EXPECT_FALSE(path_has(environment_with({}), login.tools.str()));
}

TEST(LoginEnvironment, WaitsEndWhenTheCaptureIsSetOrItsBoundHasPassed) {
    LoginHome login;
    EXPECT_FALSE(wait_for_child_environment()) << "nothing under way: no wait";

    // The bound is far longer than the 50 ms checked below, so a wait that ends can only have been
    // ended by the set.
    expect_child_environment(60s);
    auto waiter = std::async(std::launch::async, [] { return wait_for_child_environment(); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout) << "it waits while the capture runs";
    set_child_environment(EnvVars{{"PATH", "/only"}});
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(child_environment_value("PATH"), "/only");
    EXPECT_EQ(child_environment_value("HOME"), std::nullopt) << "the captured environment replaces ours whole";

    // A capture that never reports holds the waits no longer than its bound.
    expect_child_environment(200ms);
    // The result is still true because the environment set above stays in force when the second
    // announcement runs out without a report.
    EXPECT_TRUE(wait_for_child_environment());
}
