#include "git/runner.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace moriv {

std::string_view next_field(std::string_view& z) {
    auto nul = z.find('\0');
    std::string_view field = z.substr(0, nul);
    z.remove_prefix(nul == std::string_view::npos ? z.size() : nul + 1);
    return field;
}

namespace {

namespace fs = std::filesystem;

// True when the configuration file may define a filter driver: it names a filter section or
// includes another file (section names cannot be escaped, so the words must appear), or it cannot
// be read. A missing file defines nothing.
bool may_define_filters(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return static_cast<bool>(ec);
    auto size = fs::file_size(file, ec);
    if (ec || size > (1u << 20)) return true;
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) return true;
    for (auto& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text.find("filter") != std::string::npos || text.find("include") != std::string::npos;
}

// True when the index may hold a submodule: a gitlink's mode, 0160000, stands in every index
// version as these four bytes, so a file without them holds none. Other bytes may match too,
// which only costs a look that finds nothing. A split index keeps its entries in a shared file.
bool index_may_hold_gitlinks(const fs::path& git_dir) {
    static const std::string kGitlinkMode("\0\0\xE0\0", 4);
    std::error_code ec;
    std::vector<fs::path> files{git_dir / "index"};
    for (fs::directory_iterator it(git_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("sharedindex.", 0) == 0) files.push_back(it->path());
    if (ec) return true;
    for (const auto& file : files) {
        if (!fs::exists(file, ec)) {
            if (ec) return true;
            continue;
        }
        auto size = fs::file_size(file, ec);
        if (ec || size > (std::uintmax_t{256} << 20)) return true;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (!in.good() && !in.eof()) return true;
        if (bytes.find(kGitlinkMode) != std::string::npos) return true;
    }
    return false;
}

// What a read-only query may meet in the repository-local configuration that git would read for
// `path`, told from the files alone so that most queries need no extra git run: filter drivers,
// and submodules, whose own configuration the status reads when it looks into them. Every
// repository git could pick on the way up is looked at; anything that points elsewhere (a ".git"
// file of a linked work tree or submodule, a shared common folder, GIT_DIR) means "maybe".
struct LocalLook {
    bool filters = false;
    bool submodules = false;
};

LocalLook look_at_local_repositories(const std::string& path) {
    const LocalLook maybe{true, true};
    for (const char* var : {"GIT_DIR", "GIT_COMMON_DIR", "GIT_INDEX_FILE"})
        if (std::getenv(var)) return maybe;
    std::error_code ec;
    fs::path dir = fs::absolute(path, ec).lexically_normal();
    if (ec) return maybe;
    LocalLook look;
    while (true) {
        for (const fs::path& candidate : {dir / ".git", dir}) {
            // A folder git may take for a repository: a ".git" folder, or one holding HEAD.
            if (candidate == dir && !fs::exists(dir / "HEAD", ec)) continue;
            auto st = fs::symlink_status(candidate, ec);
            if (ec && ec != std::errc::no_such_file_or_directory) return maybe;
            if (!fs::exists(st)) continue;
            if (!fs::is_directory(fs::status(candidate, ec))) return maybe;
            if (fs::exists(candidate / "commondir", ec) || ec) return maybe;
            look.filters = look.filters || may_define_filters(candidate / "config") ||
                           may_define_filters(candidate / "config.worktree");
            look.submodules = look.submodules || index_may_hold_gitlinks(candidate);
            if (look.filters && look.submodules) return look;
        }
        if (!dir.has_relative_path()) return look;
        dir = dir.parent_path();
    }
}

// The paths of the gitlinks in the index of the repository at `dir`, relative to `dir`, from
// `ls-files -z --stage` ("mode oid stage TAB path NUL" each).
std::vector<std::string> gitlink_paths(std::string_view listing) {
    std::vector<std::string> out;
    while (!listing.empty()) {
        std::string_view entry = next_field(listing);
        auto tab = entry.find('\t');
        if (tab == std::string_view::npos || entry.substr(0, 7) != "160000 ") continue;
        std::string p(entry.substr(tab + 1));
        // A conflicted gitlink is listed once per stage.
        if (out.empty() || out.back() != p) out.push_back(std::move(p));
    }
    return out;
}

// A status looks into every submodule that is checked out, and those into theirs; past this many
// repositories the reader gives up rather than run a query whose settings it does not know.
constexpr std::size_t kMaxRepositories = 1000;

}  // namespace

Result<std::string> run_git(const ProjectHost& host, const std::string& path, const std::vector<std::string>& args,
                            const GitEnv& env) {
    auto r = host.git(path, args, env);
    if (!r) return std::unexpected(r.error().error);
    if (r->status != 0) {
        std::string err = platform::decode_utf8_lossy(r->err);
        return std::unexpected(AppError::other("git error: " + std::string(platform::trim_unicode_whitespace(err))));
    }
    std::string out = platform::decode_utf8_lossy(r->out);
    return std::string(platform::trim_unicode_whitespace(out));
}

Result<std::optional<std::string>> git_answer_bytes(const ProjectHost& host, const std::string& path,
                                                    const std::vector<std::string>& args, const GitEnv& env) {
    auto r = host.git(path, args, env);
    if (!r && r.error().too_large) return std::unexpected(r.error().error);
    if (!r || r->status != 0) return std::optional<std::string>();
    return std::optional<std::string>(std::move(r->out));
}

std::optional<std::string> git_output_bytes(const ProjectHost& host, const std::string& path,
                                            const std::vector<std::string>& args, const GitEnv& env) {
    auto r = git_answer_bytes(host, path, args, env);
    return r ? std::move(*r) : std::nullopt;
}

std::optional<std::string> git_output(const ProjectHost& host, const std::string& path,
                                      const std::vector<std::string>& args, platform::Trim trim, const GitEnv& env) {
    auto out = git_output_bytes(host, path, args, env);
    if (!out || !platform::is_valid_utf8(*out)) return std::nullopt;
    return std::string(platform::trim_unicode_whitespace(*out, trim));
}

std::vector<std::string> git_query(std::vector<std::string> args) {
    args.insert(args.begin(), {"--no-optional-locks", "-c", "core.fsmonitor=false"});
    return args;
}

std::vector<std::string> git_change(std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "core.fsmonitor=false"});
    return args;
}

std::vector<std::pair<std::string, std::string>> filter_overrides(std::string_view listing) {
    struct Driver {
        std::map<std::string, std::string> repository;  // what the repository-local configuration sets
        std::map<std::string, std::string> own;         // the user's own last value of each setting
    };
    std::map<std::string, Driver> drivers;
    while (!listing.empty()) {
        std::string_view scope = next_field(listing);
        std::string_view entry = next_field(listing);
        std::string_view key = entry.substr(0, entry.find('\n'));
        std::string_view value = key.size() < entry.size() ? entry.substr(key.size() + 1) : std::string_view();
        // filter.<name>.<setting>: the name may itself hold dots.
        if (key.substr(0, 7) != "filter.") continue;
        auto last_dot = key.rfind('.');
        if (last_dot <= 7) continue;
        std::string name(key.substr(7, last_dot - 7));
        std::string setting(key.substr(last_dot + 1));
        if (setting != "clean" && setting != "smudge" && setting != "process" && setting != "required") continue;
        Driver& d = drivers[name];
        if (scope == "local" || scope == "worktree") d.repository[setting] = std::string(value);
        else d.own[setting] = std::string(value);
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, d] : drivers) {
        if (d.repository.empty()) continue;
        std::string key = "filter." + name + ".";
        if (d.own.empty()) {
            // Empty commands run nothing; not required, the file is read as it is.
            for (const char* setting : {"clean", "smudge", "process"}) out.emplace_back(key + setting, "");
            out.emplace_back(key + "required", "false");
            continue;
        }
        // A driver of the user's own: only what the repository changes goes back to the user's value.
        for (const auto& [setting, value] : d.repository) {
            auto own = d.own.find(setting);
            out.emplace_back(key + setting, own != d.own.end() ? own->second : setting == "required" ? "false" : "");
        }
        // A process the user never set is emptied, but even empty it hides their clean and smudge
        // commands from git, so the driver cannot be required any more.
        if (d.repository.contains("process") && !d.own.contains("process")) out.emplace_back(key + "required", "false");
    }
    return out;
}

GitReader::GitReader(const ProjectHost& host, std::string path) : host_(host), path_(std::move(path)) {
    // Another machine's files cannot be looked at cheaply: there the listings always run.
    LocalLook look = host_.local() ? look_at_local_repositories(path_) : LocalLook{true, true};
    if (!look.filters && !look.submodules) return;
    std::map<std::string, std::string> overrides;  // the same driver name gets the same values in all
    // The repository's own settings, then those of every submodule a status would look into, nested
    // ones too: settings given on the command line reach git's runs in the submodules as well.
    std::vector<fs::path> repositories{fs::path(path_)};
    for (std::size_t i = 0; i < repositories.size(); ++i) {
        const std::string dir = repositories[i].string();
        if (i > 0 || look.filters) {
            // Exit 1 is "no such setting"; anything else leaves the overrides out, and the query
            // that follows meets the same trouble reading the configuration.
            auto listing = host_.git(dir, git_query({"config", "--show-scope", "-z", "--get-regexp", "^filter\\."}));
            if (!listing && listing.error().too_large) {
                refused_ = listing.error().error;
                return;
            }
            if (listing && listing->status == 0)
                for (auto& [key, value] : filter_overrides(listing->out)) overrides.emplace(key, value);
        }
        if (i == 0 && !look.submodules) break;
        // The whole index from its top, the paths written from here.
        auto links = host_.git(dir, git_query({"ls-files", "-z", "--stage", "--", ":/"}));
        if (!links && links.error().too_large) {
            refused_ = links.error().error;
            return;
        }
        if (!links || links->status != 0) continue;
        for (const auto& p : gitlink_paths(links->out)) {
            fs::path sub = repositories[i] / p;
            // Git looks into a submodule only where it is checked out: it has a ".git" of its own.
            if (!host_.stat((sub / ".git").string())) continue;
            if (repositories.size() >= kMaxRepositories) {
                refused_ = AppError::other("Too many submodules (>1000)");
                return;
            }
            repositories.push_back(std::move(sub));
        }
    }
    int n = 0;
    for (auto& [key, value] : overrides) {
        // Taken from the environment, as a name may hold "=", which -c would split at.
        std::string var = "MORIV_GIT_SETTING_" + std::to_string(n++);
        settings_.push_back("--config-env=" + key + "=" + var);
        env_.emplace_back(std::move(var), std::move(value));
    }
}

std::vector<std::string> GitReader::args(const std::vector<std::string>& query) const {
    std::vector<std::string> all = settings_;
    all.insert(all.end(), query.begin(), query.end());
    return git_query(std::move(all));
}

}  // namespace moriv
