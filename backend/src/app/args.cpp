/*
 * Turns the program's arguments into one CommandLine that says whether to run, print something or
 * refuse. A first pass sorts options from positional arguments without judging them; the checks
 * after it then run in a fixed order: printing actions, unknown options, the number of arguments,
 * and last the meaning of a single argument. That argument is tried as a deep link, then as a
 * file: URL, then as some other link, and finally as a folder path.
 */
#include "app/args.hpp"

#include <system_error>

#include "shell/deep_link.hpp"
#include "version.hpp"

namespace moriv {

namespace {

namespace fs = std::filesystem;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a local file: URL (what a file manager hands over for %u), or nothing.
std::optional<std::string> file_url_path(const std::string& arg) {
    constexpr std::string_view prefix = "file://";
    if (arg.size() <= prefix.size() || arg.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string rest = arg.substr(prefix.size());
    // Nine characters go, which keeps the slash: "localhost/home" becomes "/home". Any other host
    // leaves text without a leading slash and is turned down below.
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // Both digits must be there: in "/a%20b" the digits 2 and 0 give 2 * 16 + 0 = 32, a
            // space, while a text ending in "%2" is no path at all.
            if (i + 2 >= rest.size()) return std::nullopt;
            int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            path += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

bool looks_like_url(const std::string& arg) {
    auto colon = arg.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = arg[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

// Starts from a fresh CommandLine, so nothing gathered before the refusal, such as the automation
// flag, is carried along.
CommandLine refuse(std::string why) {
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.error = std::move(why);
    return line;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, const fs::path& cwd) {
    CommandLine line;
    std::vector<std::string> positional;
    std::optional<std::string> unknown;
    bool options_end = false;
    for (const auto& arg : args) {
        // A lone "-" and an empty argument count as positional, as does everything after "--".
        if (!options_end && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") options_end = true;
            else if (arg == "--automation") line.automation = true;
            // The first of --help and --version wins, whatever else is on the line.
            else if (arg == "--help" || arg == "-h") {
                if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
            } else if (arg == "--version" || arg == "-V") {
                if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
            } else if (arg == "--list-commands") {
                if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::ListCommands;
            } else if (!unknown) {
                unknown = arg;
            }
            continue;
        }
        positional.push_back(arg);
    }
    // Comes before the unknown option is looked at, so "--bogus --help" prints the help instead of
    // refusing.
    if (line.action != CommandLine::Action::Run) return line;
    if (unknown) return refuse("unknown option '" + *unknown + "'");
    if (positional.size() > 1) {
        line.ignored.push_back("one folder or link at most, got " + std::to_string(positional.size()) +
                               ": starting without them");
        return line;
    }
    if (positional.empty()) return line;

    const std::string& arg = positional.front();
    if (auto link = shell::deep_link_from_args({arg})) {
        line.link = *link;
        return line;
    }
    fs::path path;
    const auto local = file_url_path(arg);
    if (!local && looks_like_url(arg)) {
        // Not echoed: a link may carry a sign-in code.
        line.ignored.push_back(std::string("a link that is not a ") + shell::kDeepLinkScheme +
                               ": link: starting without it");
        return line;
    }
    path = local ? fs::path(*local) : fs::path(arg);
    // Must come before the join with cwd: joining an empty path would name cwd itself and open it
    // as the project.
    if (path.empty()) return refuse("an empty folder name");
    if (path.is_relative()) path = cwd / path;
    std::error_code ec;
    // The error_code form returns false instead of throwing, so a missing or unreadable path is
    // handled like a file.
    if (!fs::is_directory(path, ec)) {
        // A file: URL is what a desktop hands over: like other links, it does not end the start.
        if (local) line.ignored.push_back("a file: link that is not a folder: starting without it");
        else return refuse("'" + arg + "' is not a folder");
        return line;
    }
    // Resolves symbolic links and "..". If that fails, the path is only tidied as text, without
    // asking the file system again.
    auto canonical = fs::canonical(path, ec);
    line.folder = ec ? path.lexically_normal() : canonical;
    return line;
}

std::string usage_text() {
    return "Usage: moriv [FOLDER | LINK]\n"
           "       moriv --help | --version\n"
           "\n"
           "A desktop workspace for learning to program with AI coding assistants.\n"
           "\n"
           "  FOLDER         open this folder as the project\n"
           "  LINK           a moriv: link, as the desktop hands it over\n"
           "  -h, --help     print this text and exit\n"
           "  -V, --version  print the version and exit\n";
}

std::string version_text() { return std::string("moriv ") + kBackendVersion + "\n"; }

}  // namespace moriv
