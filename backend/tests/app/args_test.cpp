// The command line: what each argument list asks for, and the real program answering --help and
// --version (and refusing what it does not know) before it touches a file, a window or the bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/args.hpp"
#include "platform/process.hpp"
#include "version.hpp"

namespace fs = std::filesystem;
using moriv::CommandLine;
using moriv::parse_command_line;
using Action = moriv::CommandLine::Action;

namespace {

struct TempRoot {
    fs::path root = fs::temp_directory_path() / ("moriv-args-" + std::to_string(::getpid()));
    TempRoot() {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TempRoot() { fs::remove_all(root); }
};

}  // namespace

TEST(CommandLine, ActionsAndRefusals) {
    TempRoot t;
    fs::create_directories(t.root / "cwd");
    std::ofstream(t.root / "file.txt") << "x";
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string error_part;  // for refusals
    };
    const std::vector<Case> cases = {
        {{}, Action::Run, ""},
        {{"--automation"}, Action::Run, ""},
        {{"--help"}, Action::Help, ""},
        {{"-h"}, Action::Help, ""},
        {{"--version"}, Action::Version, ""},
        {{"-V"}, Action::Version, ""},
        {{"--list-commands"}, Action::ListCommands, ""},
        // --help and --version answer whatever else the line holds.
        {{"--bogus", "--help"}, Action::Help, ""},
        {{"--version", "--help", "a", "b"}, Action::Version, ""},
        {{"--automation", "--version"}, Action::Version, ""},
        {{"--bogus"}, Action::Refuse, "unknown option '--bogus'"},
        {{"-x", "--also"}, Action::Refuse, "unknown option '-x'"},
        {{"--display=:1"}, Action::Refuse, "unknown option '--display=:1'"},
        {{(t.root / "missing").string()}, Action::Refuse, "is not a folder"},
        {{(t.root / "file.txt").string()}, Action::Refuse, "is not a folder"},
        {{"missing"}, Action::Refuse, "'missing' is not a folder"},
        {{""}, Action::Refuse, "an empty folder name"},
        // What the desktop may hand over starts without it, as it always did.
        {{"https://example.com/x?code=secret"}, Action::Run, ""},
        {{"moriv://auth/callback?code=a b"}, Action::Run, ""},
        {{t.root.string(), t.root.string()}, Action::Run, ""},
        {{"moriv://auth/callback", "extra"}, Action::Run, ""},
        {{"file://" + (t.root / "file.txt").string()}, Action::Run, ""},
        {{"file://" + t.root.string() + "/%zz"}, Action::Run, ""},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        auto line = parse_command_line(c.args, t.root / "cwd");
        EXPECT_EQ(line.action, c.action) << label;
        if (c.action == Action::Refuse)
            EXPECT_NE(line.error.find(c.error_part), std::string::npos) << label << line.error;
        else EXPECT_EQ(line.error, "") << label;
        EXPECT_FALSE(line.folder && c.action != Action::Run) << label;
    }
    // Those starts go without their arguments, and say so without echoing a link.
    for (const auto& c : cases) {
        if (c.action != Action::Run || c.args.size() < 1 || c.args[0].starts_with("--")) continue;
        auto line = parse_command_line(c.args, t.root / "cwd");
        EXPECT_FALSE(line.folder || line.link) << c.args[0];
        ASSERT_EQ(line.ignored.size(), 1u) << c.args[0];
        EXPECT_EQ(line.ignored[0].find("code="), std::string::npos) << line.ignored[0];
        EXPECT_NE(line.ignored[0].find("starting without"), std::string::npos) << line.ignored[0];
    }
}

TEST(CommandLine, FolderOrLink) {
    TempRoot t;
    const fs::path project = t.root / "мой проект";
    fs::create_directories(project / "sub");
    fs::create_directories(t.root / "cwd");
    fs::create_symlink(project, t.root / "link");
    const auto real = fs::canonical(project);
    struct Case {
        std::vector<std::string> args;
        std::optional<fs::path> folder;
        std::optional<std::string> link;
        bool automation = false;
    };
    const std::vector<Case> cases = {
        {{project.string()}, real, {}},
        {{(project / "sub" / "..").string() + "/"}, real, {}},
        {{"../мой проект"}, real, {}},  // relative to the working folder
        {{(t.root / "link").string()}, real, {}},
        {{"--automation", project.string()}, real, {}, true},
        {{"--", project.string()}, real, {}},
        {{"file://" + t.root.string() + "/%D0%BC%D0%BE%D0%B9%20%D0%BF%D1%80%D0%BE%D0%B5%D0%BA%D1%82"}, real, {}},
        {{"moriv://auth/callback?code=1"}, {}, "moriv://auth/callback?code=1"},
        {{"MORIV://open"}, {}, "MORIV://open"},
        {{"moriv://x", "--automation"}, {}, "moriv://x", true},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        auto line = parse_command_line(c.args, t.root / "cwd");
        ASSERT_EQ(line.action, Action::Run) << label << " " << line.error;
        EXPECT_EQ(line.folder, c.folder) << label;
        EXPECT_EQ(line.link, c.link) << label;
        EXPECT_EQ(line.automation, c.automation) << label;
    }
    // A file: URL that does not decode opens nothing.
    for (std::string bad : {"file://" + t.root.string() + "/%zz", "file://" + t.root.string() + "/%D"}) {
        auto line = parse_command_line({bad}, t.root);
        EXPECT_EQ(line.folder, std::nullopt) << bad;
        EXPECT_EQ(line.ignored.size(), 1u) << bad;
    }
}

// The real program under a home of its own with nothing in it, no display and no bus: the
// answers come, and the home is still empty afterwards.
TEST(CommandLine, HelpAndVersionTouchNothing) {
    TempRoot t;
    const fs::path home = t.root / "home";
    fs::create_directories(home);
    struct Case {
        std::string arg;
        int status;
        std::string out_part, err_part;
    };
    const std::vector<Case> cases = {
        {"--version", 0, std::string("moriv ") + moriv::kBackendVersion + "\n", ""},
        {"--help", 0, "Usage: moriv [FOLDER | LINK]", ""},
        {"-h", 0, "--version", ""},
        {"--no-such-option", 2, "", "moriv: unknown option '--no-such-option'\nUsage: moriv"},
        {(t.root / "missing").string(), 2, "", "is not a folder\nUsage: moriv"},
    };
    for (const auto& c : cases) {
        moriv::platform::ProcessOptions run{{MORIV_BINARY, c.arg},
                                            t.root,
                                            {{"HOME", home.string()},
                                             {"XDG_CONFIG_HOME", ""},
                                             {"XDG_DATA_HOME", ""},
                                             {"XDG_CACHE_HOME", ""},
                                             {"XDG_STATE_HOME", ""},
                                             {"XDG_RUNTIME_DIR", ""},
                                             {"DISPLAY", ""},
                                             {"WAYLAND_DISPLAY", ""},
                                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (t.root / "no-bus").string()},
                                             {"NO_COLOR", "1"}},
                                            std::nullopt,
                                            std::chrono::seconds(20)};
        auto r = moriv::platform::run_process(run);
        ASSERT_TRUE(r.has_value()) << c.arg;
        EXPECT_EQ(r->status, c.status) << c.arg << "\n" << r->out << r->err;
        if (c.out_part.empty()) EXPECT_EQ(r->out, "") << c.arg;
        else EXPECT_NE(r->out.find(c.out_part), std::string::npos) << c.arg << "\n" << r->out;
        if (c.err_part.empty()) EXPECT_EQ(r->err, "") << c.arg;
        else EXPECT_NE(r->err.find(c.err_part), std::string::npos) << c.arg << "\n" << r->err;
        EXPECT_TRUE(fs::is_empty(home)) << c.arg << " left " << fs::begin(fs::directory_iterator(home))->path();
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(t.root)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"home"}) << c.arg;
    }
}
