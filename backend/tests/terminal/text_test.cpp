// Escape-sequence removal, port detection and command texts of the terminals.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "platform/utf8.hpp"
#include "terminal/launch_profile.hpp"
#include "terminal/output.hpp"
#include "terminal/server_address.hpp"
#include "version.hpp"

using namespace moriv;

TEST(AnsiTest, RemovesControlSequencesAndWindowTitles) {
    struct Case {
        std::string in, out;
    };
    // Removed are ESC [ with digits and semicolons up to a letter, and ESC ] titles up to the BEL.
    // A sequence outside these forms stays byte for byte. In the fifth case a longest match would
    // also swallow "mid".
    const std::vector<Case> cases = {
        {"\x1b[1;32mgreen\x1b[0m", "green"},
        {"\x1b]0;title\x07prompt$ ", "prompt$ "},
        {"\x1b[?25lhidden", "\x1b[?25lhidden"},  // a parameter outside digits and ';' stays
        {"\x1b]0;a\nb\x07", "\x1b]0;a\nb\x07"},  // a title does not run across a line feed
        {"\x1b]0;x\x07mid\x1b]2;y\x07", "mid"},  // shortest match each time
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.in), c.out);
}

TEST(PortScannerTest, AnnouncesEachNewLocalPortOnce) {
    struct Case {
        std::string text;
        std::vector<std::uint16_t> ports;
    };
    // Ports from 1024 to 65535 count, with at most five digits read: 123456 gives 12345, while
    // 99999 and 65536 are too large. The host must stand alone, so the tail of "notlocalhost" or
    // "a.localhost" does not match, nor do other machines' addresses.
    const std::vector<Case> cases = {
        {"  Local: http://localhost:5173/", {5173}},
        {"at 127.0.0.1:8000 and https://localhost:8443", {8000, 8443}},
        {"localhost:80 localhost:443 localhost:99999 localhost:1", {}},
        {"localhost:123456", {12345}},
        {"localhost:08080", {8080}},
        // Servers bound to every interface, and other spellings of this machine.
        {"Serving HTTP on 0.0.0.0 port 8765 (http://0.0.0.0:8765/) ...", {8765}},
        {"LOCALHOST:3000 [::]:3001 [::1]:3002 127.0.1.1:3003", {3000, 3001, 3002, 3003}},
        {"notlocalhost:3000 a.localhost:3001 192.168.1.5:3002 [fe80::1]:3003", {}},
        {"localhost:3\xD9\xA0"
         "00",
         {}},  // an Arabic-Indic zero is a digit but not a port
        {"localhost:1024 localhost:65535 localhost:65536", {1024, 65535}},
    };
    for (const auto& c : cases) {
        // A scanner remembers what it has announced, so a fresh one per case keeps the cases
        // independent of their order.
        PortScanner s;
        EXPECT_EQ(s.scan(strip_ansi(c.text)), c.ports) << c.text;
    }
    PortScanner s;
    // This scanner is kept for the next two checks. Stripping the bold codes joins the address to
    // "localhost:3000", which is announced here and therefore not again on the next line.
    EXPECT_EQ(s.scan(strip_ansi("http://localhost:\x1b[1m3000\x1b[0m")), std::vector<std::uint16_t>{3000});
    EXPECT_TRUE(s.scan("again localhost:3000").empty());
    // strip_ansi leaves the ?25l sequence in place, so it stands between the colon and the digits
    // and no port is found.
    EXPECT_TRUE(s.scan(strip_ansi("localhost:\x1b[?25l4000")).empty());
    EXPECT_EQ(PortScanner().scan("localhost:3000"), std::vector<std::uint16_t>{3000});  // another terminal
    EXPECT_EQ(localhost_url(8080), "http://localhost:8080");

    // This machine's host name, alone or with a domain; not as the end of another name.
    EXPECT_EQ(server_address_ports("http://devbox:5173/ http://devbox.local:5174 http://xdevbox:5175", "devbox"),
              (std::vector<std::uint32_t>{5173, 5174}));
}

TEST(LaunchProfileTest, ResolvesCommandTexts) {
    struct Case {
        std::string command;
        std::optional<std::string> shell;
        std::optional<std::string> env_shell;  // nullopt = unset
        std::string program;
        std::vector<std::string> args;
        std::string label;
    };
    // Words are split at spaces with quotes kept as plain characters. The exact text of a known
    // assistant gets its display name; with arguments or other capitals the label is the part of
    // the program after the last slash. A backslash does not separate. "bash" and "zsh" ask for
    // the user's shell: the requested one, else SHELL, else /bin/zsh, so "zsh" with
    // SHELL=/bin/dash starts dash.
    const std::vector<Case> cases = {
        {"  claude  ", std::nullopt, "/bin/sh", "claude", {}, "Claude Code"},
        {"codex", std::nullopt, "/bin/sh", "codex", {}, "Codex CLI"},
        {"gemini", std::nullopt, "/bin/sh", "gemini", {}, "Gemini CLI"},
        {"claude --resume", std::nullopt, "/bin/sh", "claude", {"--resume"}, "claude"},
        {"Claude", std::nullopt, "/bin/sh", "Claude", {}, "Claude"},
        {"devserver --port 3000", std::nullopt, "/bin/sh", "devserver", {"--port", "3000"}, "devserver"},
        {"echo \"a b\"", std::nullopt, "/bin/sh", "echo", {"\"a", "b\""}, "echo"},
        {"bash", "/bin/fish", "/bin/sh", "/bin/fish", {}, "fish"},
        {"", std::nullopt, "/usr/bin/bash", "/usr/bin/bash", {}, "bash"},
        {"", "", std::nullopt, "/bin/zsh", {}, "zsh"},
        {"shell", std::nullopt, "", "", {}, ""},
        {"zsh", std::nullopt, "/bin/dash", "/bin/dash", {}, "dash"},
        {"./tools/", std::nullopt, "/bin/sh", "./tools/", {}, ""},
        {"C:\\bin\\x.exe", std::nullopt, "/bin/sh", "C:\\bin\\x.exe", {}, "C:\\bin\\x.exe"},
    };
    for (const auto& c : cases) {
        // The fallback shell is read from the environment, so SHELL has to be set or unset before
        // the profile is resolved, and for this case alone.
        termtest::ScopedEnv env("SHELL", c.env_shell);
        auto p = resolve_launch_profile(c.command, c.shell);
        EXPECT_EQ(p.program, c.program) << c.command;
        EXPECT_EQ(p.args, c.args) << c.command;
        EXPECT_EQ(p.label, c.label) << c.command;
    }
}

TEST(ChildEnvironmentTest, TermProgramThenRequestVariables) {
    platform::PtyCommand cmd;
    // One entry overrides a default, one is ordinary, and two have names that an environment
    // cannot hold.
    std::map<std::string, std::string> req = {{"TERM_PROGRAM", "Other"}, {"FOO", "bar"}, {"A=B", "x"}, {"", "y"}};
    apply_child_environment(cmd, &req);
    // The request is applied after the defaults, so its value wins; the version beside it was not
    // requested and keeps the default.
    EXPECT_EQ(cmd.env_value("TERM_PROGRAM"), "Other");
    EXPECT_EQ(cmd.env_value("TERM_PROGRAM_VERSION"), kBackendVersion);
    EXPECT_EQ(cmd.env_value("FOO"), "bar");
    EXPECT_EQ(cmd.env_value("TERM"), "xterm-256color");
    // An environment entry is the text NAME=value. "A=B" with the value x would read back as a
    // variable A holding "B=x", so such names must be left out.
    for (const auto& [k, v] : cmd.env) EXPECT_TRUE(k != "A=B" && !k.empty());

    platform::PtyCommand plain;
    // A null pointer means that the request brought no variables; the defaults are still set.
    apply_child_environment(plain, nullptr);
    EXPECT_EQ(plain.env_value("TERM_PROGRAM"), "Moriv");
}
