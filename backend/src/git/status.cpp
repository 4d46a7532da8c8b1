/*
 * Turns git's NUL-separated status output, in its first and its v2 form, into one shape of lists,
 * and writes the page's git record as JSON. Both parsers take fields off the front of the input
 * with next_field and hand each file entry to add_entry, which sorts it into the staged, unstaged
 * and changed lists. The v2 parser first brings letters and order to the first form. Entries too
 * short for their fixed columns are skipped without an error.
 */
#include "git/status.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "git/runner.hpp"
#include "platform/number_text.hpp"
#include "platform/utf8.hpp"

namespace moriv {

// The counts are taken from the lists as they are written, so they cannot disagree with them. A
// file with both staged and later edits stands in all three lists and counts once in each.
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

// Kept in step with to_json by hand: a key added there needs a field here. isGit alone is not
// optional, since both branches of to_json write it.
Json TypeName<GitInfo>::of(TypeCatalog& c) {
    auto field = [](const char* key, Json type, bool optional = true) {
        return Json{{"key", key}, {"type", std::move(type)}, {"optional", optional}};
    };
    Json fields = Json::array({
        field("ahead", type_name<std::uint32_t>(c)),
        field("behind", type_name<std::uint32_t>(c)),
        field("branch", type_name<std::string>(c)),
        field("changedCount", type_name<std::size_t>(c)),
        field("changedFiles", type_name<std::vector<ChangedFile>>(c)),
        field("commitHash", type_name<std::string>(c)),
        field("commitMessage", type_name<std::string>(c)),
        field("commitTime", type_name<std::string>(c)),
        field("isGit", type_name<bool>(c), false),
        field("stagedCount", type_name<std::size_t>(c)),
        field("stagedFiles", type_name<std::vector<StagedFile>>(c)),
        field("unstagedCount", type_name<std::size_t>(c)),
        field("unstagedFiles", type_name<std::vector<StagedFile>>(c)),
    });
    c.add("GitInfo", Json{{"name", "GitInfo"}, {"absent", "omit"}, {"fields", std::move(fields)}});
    return Json{{"record", "GitInfo"}};
}

// Letters without a case, such as T for a type change or U for a conflict, read as "other".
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

namespace {

bool carries_origin(char x, char y) { return x == 'R' || x == 'C' || y == 'R' || y == 'C'; }

void add_entry(PorcelainStatus& out, char x, char y, const std::string& file) {
    if (x == '?' && y == '?') {
        out.unstaged.push_back({file, "untracked"});
        out.changed.push_back({file, "??", "untracked"});
        return;
    }
    if (x != ' ' && x != '?') out.staged.push_back({file, std::string(status_kind(x))});
    if (y != ' ' && y != '?') out.unstaged.push_back({file, std::string(status_kind(y))});
    // The changed list has one kind per file, and the first letter wins: "AM" is added, while " D"
    // falls to the second letter and is deleted.
    char decides = (x == ' ' || x == '?') ? y : x;
    out.changed.push_back({file, platform::decode_utf8_lossy(std::string{x, y}), std::string(status_kind(decides))});
}

// What follows the first `spaces` spaces of the line: the path of a v2 entry, which may hold spaces.
std::optional<std::string_view> after_fields(std::string_view line, int spaces) {
    for (int i = 0; i < spaces; ++i) {
        auto sp = line.find(' ');
        if (sp == std::string_view::npos) return std::nullopt;
        line.remove_prefix(sp + 1);
    }
    return line;
}

// Ten digits are enough for the largest u32, 4294967295; longer text is turned down before
// parsing. The sign must be the expected one, so "-1" is no ahead count.
std::optional<std::uint32_t> count_of(std::string_view text, char sign) {
    if (text.empty() || text.front() != sign) return std::nullopt;
    text.remove_prefix(1);
    if (text.size() > 10) return std::nullopt;
    return platform::parse_number<std::uint32_t>(text);
}

void read_header(BranchHeaders& b, std::string_view line) {
    auto value_of = [&](std::string_view key) -> std::optional<std::string_view> {
        if (line.substr(0, key.size()) != key) return std::nullopt;
        return line.substr(key.size());
    };
    if (auto v = value_of("# branch.oid ")) b.oid = std::string(*v);
    else if (auto v = value_of("# branch.head ")) b.head = std::string(*v);
    else if (auto v = value_of("# branch.upstream ")) b.upstream = std::string(*v);
    else if (auto v = value_of("# branch.ab ")) {
        // "+A -B"; a count that is not a u32 counts 0, as the counts of rev-list do.
        auto sp = v->find(' ');
        // "+2 -1" gives 2 and 1. Without a space, substr(0, npos) takes the whole text as the
        // first count and the second becomes 0.
        std::string_view a = v->substr(0, sp), behind = sp == std::string_view::npos ? "" : v->substr(sp + 1);
        b.ahead_behind = std::make_pair(count_of(a, '+').value_or(0), count_of(behind, '-').value_or(0));
    }
}

}  // namespace

PorcelainStatus parse_porcelain_status(std::string_view z) {
    PorcelainStatus out;
    while (!z.empty()) {
        std::string_view entry = next_field(z);
        // The path starts at index 3, after X, Y and a space; substr would throw on a shorter
        // entry.
        if (entry.size() < 3) continue;
        char x = entry[0], y = entry[1];
        std::string file = platform::decode_utf8_lossy(entry.substr(3));
        // The origin is the next field and must be taken here, or the loop would read it as an
        // entry of its own.
        if (carries_origin(x, y)) out.origins.emplace_back(file, platform::decode_utf8_lossy(next_field(z)));
        add_entry(out, x, y, file);
    }
    return out;
}

PorcelainV2 parse_porcelain_v2(std::string_view z) {
    struct Entry {
        char x, y;
        std::string_view path;  // as git wrote it: the order is git's byte order of these
        std::optional<std::string_view> origin;
    };
    // The first form lists a conflict among the other changes in path order; this one after all
    // of them. Both runs come sorted, so one merge gives back the first form's order.
    std::vector<Entry> changed, unmerged, untracked;
    PorcelainV2 out;
    while (!z.empty()) {
        std::string_view line = next_field(z);
        if (line.size() < 2) continue;
        char kind = line[0];
        if (kind == '#') {
            read_header(out.branch, line);
            continue;
        }
        if (kind == '?' || kind == '!') {
            untracked.push_back({kind, kind, line.substr(2), std::nullopt});
            continue;
        }
        // Fields before the path: 1 XY sub mH mI mW hH hI; 2 adds the score; u has three stages.
        int fields = kind == '1' ? 8 : kind == '2' ? 9 : kind == 'u' ? 10 : -1;
        if (fields < 0 || line.size() < 4 || line[1] != ' ') continue;
        auto path = after_fields(line, fields);
        if (!path) continue;
        char x = line[2] == '.' ? ' ' : line[2];
        char y = line[3] == '.' ? ' ' : line[3];
        std::optional<std::string_view> origin;
        if (kind == '2') origin = next_field(z);
        (kind == 'u' ? unmerged : changed).push_back({x, y, *path, origin});
    }
    std::vector<Entry> tracked;
    tracked.reserve(changed.size() + unmerged.size());
    // std::merge needs both runs sorted: a and c changed with b unmerged give a, b, c. string_view
    // compares chars as unsigned bytes, so names beyond ASCII sort after ASCII ones.
    std::merge(changed.begin(), changed.end(), unmerged.begin(), unmerged.end(), std::back_inserter(tracked),
               [](const Entry& a, const Entry& b) { return a.path < b.path; });
    tracked.insert(tracked.end(), untracked.begin(), untracked.end());
    // The entries hold views into the caller's buffer; decoding makes the owned strings that may
    // outlive it.
    for (const auto& e : tracked) {
        std::string file = platform::decode_utf8_lossy(e.path);
        if (e.origin) out.changes.origins.emplace_back(file, platform::decode_utf8_lossy(*e.origin));
        add_entry(out.changes, e.x, e.y, file);
    }
    return out;
}

}  // namespace moriv
