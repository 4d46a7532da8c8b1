#include "git/status.hpp"

#include "filesystem/text.hpp"

namespace moriv {

void to_json(Json& j, const StagedFile& f) {
    j = Json::object();
    j["file"] = f.file;
    j["kind"] = f.kind;
}

void to_json(Json& j, const ChangedFile& f) {
    j = Json::object();
    j["file"] = f.file;
    j["kind"] = f.kind;
    j["status"] = f.status;
}

void to_json(Json& j, const CommitResult& r) {
    j = Json::object();
    j["hash"] = r.hash;
    j["message"] = r.message;
}

void to_json(Json& j, const GitInfo& info) {
    j = Json::object();
    if (!info.is_git) {
        j["isGit"] = false;
        return;
    }
    j["ahead"] = info.ahead;
    j["behind"] = info.behind;
    j["branch"] = info.branch;
    j["changedCount"] = info.changed_files.size();
    j["changedFiles"] = info.changed_files;
    j["commitHash"] = info.commit_hash;
    j["commitMessage"] = info.commit_message;
    j["commitTime"] = info.commit_time;
    j["isGit"] = true;
    j["stagedCount"] = info.staged_files.size();
    j["stagedFiles"] = info.staged_files;
    j["unstagedCount"] = info.unstaged_files.size();
    j["unstagedFiles"] = info.unstaged_files;
}

std::string_view status_kind(char letter) {
    switch (letter) {
        case '?': return "untracked";
        case 'M': return "modified";
        case 'A': return "added";
        case 'D': return "deleted";
        case 'R': return "renamed";
        case 'C': return "copied";
        default: return "other";
    }
}

PorcelainStatus parse_porcelain_status(std::string_view z) {
    PorcelainStatus out;
    auto next_field = [&z]() {
        auto nul = z.find('\0');
        std::string_view field = z.substr(0, nul);
        z.remove_prefix(nul == std::string_view::npos ? z.size() : nul + 1);
        return field;
    };
    while (!z.empty()) {
        std::string_view entry = next_field();
        if (entry.size() < 3) continue;
        char x = entry[0], y = entry[1];
        std::string file = utf8_lossy(entry.substr(3));
        if (x == 'R' || x == 'C' || y == 'R' || y == 'C') out.origins.emplace_back(file, utf8_lossy(next_field()));
        if (x == '?' && y == '?') {
            out.unstaged.push_back({file, "untracked"});
            out.changed.push_back({file, "??", "untracked"});
            continue;
        }
        if (x != ' ' && x != '?') out.staged.push_back({file, std::string(status_kind(x))});
        if (y != ' ' && y != '?') out.unstaged.push_back({file, std::string(status_kind(y))});
        char decides = (x == ' ' || x == '?') ? y : x;
        out.changed.push_back({file, utf8_lossy(std::string{x, y}), std::string(status_kind(decides))});
    }
    return out;
}

}  // namespace moriv
