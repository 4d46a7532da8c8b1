// Every status pair git prints, the renames and copies of the NUL-separated form, and the names
// git would quote elsewhere, first as parser input and then as real git produces them.
#include "git/status.hpp"
#include "support/file_commands.hpp"

using namespace moriv;
using namespace moriv::test;
using namespace std::string_literals;

namespace {

// One file's place in the three lists of a PorcelainStatus. In the table below the changed kind
// follows the first letter of the pair unless that is blank: "MD" is modified, " D" is deleted.
struct Kinds {
    std::string staged;    // "" when the entry is not in the staged list
    std::string unstaged;  // "" when the entry is not in the unstaged list
    std::string changed;
};

Kinds kinds_of(const PorcelainStatus& s, const std::string& file) {
    Kinds k;
    for (const auto& f : s.staged)
        if (f.file == file) k.staged = f.kind;
    for (const auto& f : s.unstaged)
        if (f.file == file) k.unstaged = f.kind;
    for (const auto& f : s.changed)
        if (f.file == file) k.changed = f.kind;
    return k;
}

// The map drops the order of the list and would merge a file listed twice, so it cannot show
// either.
std::map<std::string, std::string> statuses_of(const Json& info) {
    std::map<std::string, std::string> out;
    for (const auto& f : info["changedFiles"]) out[f["file"]] = f["status"];
    return out;
}

// Flattens the lists into text so that one comparison covers both members and order. A rename from
// "old name" to "new name" gives "staged new name|renamed", "changed new name|R |renamed" and, at
// the end, "origin new name<old name"; only the changed lines carry the status pair.
std::vector<std::string> lines_of(const PorcelainStatus& s) {
    std::vector<std::string> out;
    for (const auto& f : s.staged) out.push_back("staged " + f.file + "|" + f.kind);
    for (const auto& f : s.unstaged) out.push_back("unstaged " + f.file + "|" + f.kind);
    for (const auto& f : s.changed) out.push_back("changed " + f.file + "|" + f.status + "|" + f.kind);
    for (const auto& [to, from] : s.origins) out.push_back("origin " + to + "<" + from);
    return out;
}

// Both forms of git's status of the same work tree give the same lists, in the same order.
void expect_both_forms_agree(const fs::path& repo) {
    // With -z the names come unquoted and end in NUL, as the parsers expect. The work tree must
    // not change between the two runs.
    auto first = git(repo, {"status", "--porcelain", "-z"});
    auto second = git(repo, {"status", "--porcelain=v2", "--branch", "-z"});
    EXPECT_EQ(lines_of(parse_porcelain_v2(second).changes), lines_of(parse_porcelain_status(first)));
}

TEST(PorcelainV2, HeadersAndEntries) {
    struct Case {
        std::string what;
        // The s suffix keeps the NUL bytes, where a plain literal would end at the first. A name
        // starts after a fixed number of space-separated fields, 8 for "1", 9 for "2" and 10 for
        // "u" entries, so spaces inside it survive; a "2" entry has its origin in the next
        // NUL-ended field.
        std::string z;
        // Taken as git writes them, "(initial)" and "(detached)" included, and empty when the
        // header does not come.
        std::string oid, head;
        std::optional<std::string> upstream;
        // Ahead, then behind, without the signs: "+2 -1" gives 2 and 1. No header gives no value,
        // while unusable counts in a header give 0: 4294967296 is one past the largest 32-bit
        // number, and "-x" holds no number.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> ab;
        // This form writes "." for an unchanged side where the lists use a blank, so ".M" is
        // expected as " M" and "R." as "R ".
        std::vector<std::string> lines;  // as lines_of gives them
    } cases[] = {
        {"a branch with its upstream",
         "# branch.oid 0123abcd\0# branch.head main\0# branch.upstream origin/main\0# branch.ab +2 -1\0"s,
         "0123abcd",
         "main",
         "origin/main",
         std::make_pair(2u, 1u),
         {}},
        {"before the first commit",
         "# branch.oid (initial)\0# branch.head main\0? a b.txt\0"s,
         "(initial)",
         "main",
         std::nullopt,
         std::nullopt,
         {"unstaged a b.txt|untracked", "changed a b.txt|??|untracked"}},
        {"detached, an upstream that is gone",
         "# branch.oid ff\0# branch.head (detached)\0# branch.upstream o/x\0"s,
         "ff",
         "(detached)",
         "o/x",
         std::nullopt,
         {}},
        {"counts that are not u32 count 0",
         "# branch.ab +4294967296 -x\0"s,
         "",
         "",
         std::nullopt,
         std::make_pair(0u, 0u),
         {}},
        {"an ordinary change, spaces in the name",
         "1 .M N... 100644 100644 100644 1111 1111 dir/with space.txt\0"s,
         "",
         "",
         std::nullopt,
         std::nullopt,
         {"unstaged dir/with space.txt|modified", "changed dir/with space.txt| M|modified"}},
        {"a staged rename and its origin",
         "2 R. N... 100644 100644 100644 1111 1111 R100 new name\0old name\0? x\0"s,
         "",
         "",
         std::nullopt,
         std::nullopt,
         {"staged new name|renamed", "unstaged x|untracked", "changed new name|R |renamed", "changed x|??|untracked",
          "origin new name<old name"}},
        {"a copy edited in the work tree",
         "2 CM N... 100644 100644 100644 1 1 C75 copy\0src\0"s,
         "",
         "",
         std::nullopt,
         std::nullopt,
         {"staged copy|copied", "unstaged copy|modified", "changed copy|CM|copied", "origin copy<src"}},
        {"a conflict",
         "u UU N... 100644 100644 100644 100644 1 2 3 both.c\0"s,
         "",
         "",
         std::nullopt,
         std::nullopt,
         {"staged both.c|other", "unstaged both.c|other", "changed both.c|UU|other"}},
        {"ignored",
         "! build/\0"s,
         "",
         "",
         std::nullopt,
         std::nullopt,
         {"staged build/|other", "unstaged build/|other", "changed build/|!!|other"}},
        {"a submodule with new commits",
         "1 .M SC.. 160000 160000 160000 1 1 sub\0"s,
         "",
         "",
         std::nullopt,
         std::nullopt,
         {"unstaged sub|modified", "changed sub| M|modified"}},
        {"invalid bytes replaced, short and unknown lines skipped",
         "1 A.\0z\0? a\xff\0"s,
         "",
         "",
         std::nullopt,
         std::nullopt,
         {"unstaged a\xEF\xBF\xBD|untracked", "changed a\xEF\xBF\xBD|??|untracked"}},
    };
    for (const auto& c : cases) {
        // A record too short for its type, such as "1 A.", or of an unknown type, such as "z", is
        // passed over and the next one still read. The byte FF in a name is not UTF-8 and comes
        // back as U+FFFD, the three bytes EF BF BD.
        auto s = parse_porcelain_v2(c.z);
        EXPECT_EQ(s.branch.oid, c.oid) << c.what;
        EXPECT_EQ(s.branch.head, c.head) << c.what;
        EXPECT_EQ(s.branch.upstream, c.upstream) << c.what;
        EXPECT_EQ(s.branch.ahead_behind, c.ab) << c.what;
        EXPECT_EQ(lines_of(s.changes), c.lines) << c.what;
    }
}

TEST(PorcelainPairs, EveryPairGitPrints) {
    struct Case {
        std::string pair;
        Kinds expected;
    } cases[] = {
        // Work tree only.
        {" M", {"", "modified", "modified"}},
        {" T", {"", "other", "other"}},
        {" A", {"", "added", "added"}},
        {" D", {"", "deleted", "deleted"}},
        {" R", {"", "renamed", "renamed"}},
        {" C", {"", "copied", "copied"}},
        // Index, with and without a work-tree change on top.
        {"M ", {"modified", "", "modified"}},
        {"MM", {"modified", "modified", "modified"}},
        {"MT", {"modified", "other", "modified"}},
        {"MD", {"modified", "deleted", "modified"}},
        {"T ", {"other", "", "other"}},
        {"TM", {"other", "modified", "other"}},
        {"TD", {"other", "deleted", "other"}},
        {"A ", {"added", "", "added"}},
        {"AM", {"added", "modified", "added"}},
        {"AT", {"added", "other", "added"}},
        {"AD", {"added", "deleted", "added"}},
        {"D ", {"deleted", "", "deleted"}},
        {"R ", {"renamed", "", "renamed"}},
        {"RM", {"renamed", "modified", "renamed"}},
        {"RT", {"renamed", "other", "renamed"}},
        {"RD", {"renamed", "deleted", "renamed"}},
        {"C ", {"copied", "", "copied"}},
        {"CM", {"copied", "modified", "copied"}},
        {"CD", {"copied", "deleted", "copied"}},
        // Unmerged.
        {"DD", {"deleted", "deleted", "deleted"}},
        {"AU", {"added", "other", "added"}},
        {"UD", {"other", "deleted", "other"}},
        {"UA", {"other", "added", "other"}},
        {"DU", {"deleted", "other", "deleted"}},
        {"AA", {"added", "added", "added"}},
        {"UU", {"other", "other", "other"}},
        // Untracked and ignored.
        {"??", {"", "untracked", "untracked"}},
        {"!!", {"other", "other", "other"}},
    };
    for (const auto& c : cases) {
        bool carries_origin = c.pair.find_first_of("RC") != std::string::npos;
        // A following entry shows that a rename's origin is consumed and nothing more.
        std::string z = c.pair + " the file\0"s + (carries_origin ? "the origin\0"s : ""s) + "?? next\0"s;
        auto s = parse_porcelain_status(z);
        Kinds got = kinds_of(s, "the file");
        EXPECT_EQ(got.staged, c.expected.staged) << "[" << c.pair << "]";
        EXPECT_EQ(got.unstaged, c.expected.unstaged) << "[" << c.pair << "]";
        EXPECT_EQ(got.changed, c.expected.changed) << "[" << c.pair << "]";
        // One entry would mean that "next" was swallowed, three that the origin was taken for an
        // entry. A failure has to stop the test, as the lines below index the list.
        ASSERT_EQ(s.changed.size(), 2u) << "[" << c.pair << "]";
        EXPECT_EQ(s.changed[0].status, c.pair);
        EXPECT_EQ(s.changed[1].file, "next") << "[" << c.pair << "]";
        if (carries_origin)
            EXPECT_EQ(s.origins, (std::vector<std::pair<std::string, std::string>>{{"the file", "the origin"}}));
        else EXPECT_TRUE(s.origins.empty()) << "[" << c.pair << "]";
    }
}

TEST(PorcelainPairs, RenamesCopiesAndNamesTakenAsTheyAre) {
    struct Case {
        std::string what;
        std::string z;
        std::vector<std::string> changed;  // file|status
        // New name first, then the old one, in the order of the entries. An entry cut off before
        // its origin still gets a pair, with an empty old name.
        std::vector<std::pair<std::string, std::string>> origins;
    } cases[] = {
        {"an origin that looks like an entry is not one", "R  new\0MM old\0"s, {"new|R "}, {{"new", "MM old"}}},
        {"a copy beside a rename",
         "C  copy.txt\0src.txt\0R  b\0a\0"s,
         {"copy.txt|C ", "b|R "},
         {{"copy.txt", "src.txt"}, {"b", "a"}}},
        {"an arrow inside a name", "R  x -> y\0w -> v\0"s, {"x -> y|R "}, {{"x -> y", "w -> v"}}},
        {"quotes, backslash, tab, line feed", "?? \"q\"\\ \t\n.txt\0"s, {"\"q\"\\ \t\n.txt|??"}, {}},
        {"Cyrillic with spaces", " M папка с пробелом/файл.txt\0"s, {"папка с пробелом/файл.txt| M"}, {}},
        {"a rename at the end with no origin left", "R  last"s, {"last|R "}, {{"last", ""}}},
        {"no final NUL", "MM a\0 D b"s, {"a|MM", "b| D"}, {}},
        {"empty fields between entries", "\0\0 M a\0\0"s, {"a| M"}, {}},
    };
    for (const auto& c : cases) {
        // The origin field must be taken unread: "MM old" after a rename has the shape of an entry
        // and would otherwise add a second changed file. Empty fields are skipped, and a last
        // entry still counts without its final NUL.
        auto s = parse_porcelain_status(c.z);
        std::vector<std::string> changed;
        for (const auto& f : s.changed) changed.push_back(f.file + "|" + f.status);
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_EQ(s.origins, c.origins) << c.what;
    }
}

struct RealStatus : CommandFixture {
    // The members are built in this order, each from the one before, so the declarations must not
    // be rearranged.
    TempDir dir;
    fs::path repo = dir / "repo";
    std::string r = repo.string();

    RealStatus() {
        isolate_git();
        init_repo(repo);
    }
    // Asks anew on each call, so a Json taken before a git command keeps showing the earlier
    // state.
    Json info() { return ok("get_git_info", {{"path", r}, {"connectionId", nullptr}}); }
    // Contents different enough that git never pairs two of them as a rename.
    static std::string body(const std::string& name) {
        std::string out;
        for (int i = 0; i < 20; ++i) out += name + " line " + std::to_string(i) + "\n";
        return out;
    }
};

TEST_F(RealStatus, PairsFromARealWorkTree) {
    for (const char* f : {"staged.txt", "both.txt", "worktree.txt", "gone.txt", "removed.txt", "moved.txt",
                          "moved-edited.txt", "index-then-gone.txt", "typechange.txt"})
        write_bytes(repo / f, body(f));
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});

    write_bytes(repo / "staged.txt", body("staged v2"));
    git(repo, {"add", "staged.txt"});
    // Staged as v2 and then overwritten with v3, so the index differs from HEAD and the file from
    // the index, which gives MM.
    write_bytes(repo / "both.txt", body("both v2"));
    git(repo, {"add", "both.txt"});
    write_bytes(repo / "both.txt", body("both v3"));
    write_bytes(repo / "worktree.txt", body("worktree v2"));
    // Deleted on disk alone, which gives " D"; the git rm below takes its file out of the index as
    // well and gives "D ".
    fs::remove(repo / "gone.txt");
    git(repo, {"rm", "-q", "removed.txt"});
    git(repo, {"mv", "moved.txt", "moved to.txt"});
    git(repo, {"mv", "moved-edited.txt", "moved edited.txt"});
    // The committed text plus one line, written after git mv and not added: the index holds a pure
    // rename, R, and the extra line shows only as the M in second place.
    write_bytes(repo / "moved edited.txt", body("moved-edited.txt") + "one more line\n");
    write_bytes(repo / "index-then-gone.txt", body("index v2"));
    git(repo, {"add", "index-then-gone.txt"});
    fs::remove(repo / "index-then-gone.txt");
    // The file must go before the link can take its name. A regular file turned into a symbolic
    // link is a type change, T, not a modification.
    fs::remove(repo / "typechange.txt");
    fs::create_symlink("staged.txt", repo / "typechange.txt");
    write_bytes(repo / "new.txt", body("new"));
    git(repo, {"add", "new.txt"});
    write_bytes(repo / "new-edited.txt", body("new-edited"));
    git(repo, {"add", "new-edited.txt"});
    write_bytes(repo / "new-edited.txt", body("new-edited v2"));
    write_bytes(repo / "new-gone.txt", body("new-gone"));
    git(repo, {"add", "new-gone.txt"});
    fs::remove(repo / "new-gone.txt");
    write_bytes(repo / "untracked.txt", "u");
    // git names an untracked folder once, with a trailing slash, and not the file in it, so the
    // expected entry is "untracked dir/".
    write_bytes(repo / "untracked dir/a.txt", "a");

    Json s = info();
    EXPECT_EQ(statuses_of(s), (std::map<std::string, std::string>{
                                  {"staged.txt", "M "},
                                  {"both.txt", "MM"},
                                  {"worktree.txt", " M"},
                                  {"gone.txt", " D"},
                                  {"removed.txt", "D "},
                                  {"moved to.txt", "R "},
                                  {"moved edited.txt", "RM"},
                                  {"index-then-gone.txt", "MD"},
                                  {"typechange.txt", " T"},
                                  {"new.txt", "A "},
                                  {"new-edited.txt", "AM"},
                                  {"new-gone.txt", "AD"},
                                  {"untracked.txt", "??"},
                                  {"untracked dir/", "??"},
                              }));
    EXPECT_EQ(s["changedCount"], s["changedFiles"].size());
    EXPECT_EQ(s["stagedCount"], s["stagedFiles"].size());
    EXPECT_EQ(s["unstagedCount"], s["unstagedFiles"].size());
    // Nine and ten make nineteen out of fourteen changed files, because five have a letter in both
    // places and stand in both lists: MM, RM, MD, AM and AD.
    EXPECT_EQ(s["stagedCount"], 9);     // every X letter: M, M, D, R, R, M, A, A, A
    EXPECT_EQ(s["unstagedCount"], 10);  // every Y letter: M, M, D, M, D, T, M, D, and two untracked
    expect_both_forms_agree(repo);
}

// The first letter of a conflict speaks for main, the branch merged into, and the second for the
// branch being merged: a file deleted on main and edited on the other branch is DU, the reverse is
// UD.
TEST_F(RealStatus, ConflictsOfAMerge) {
    write_bytes(repo / "both.txt", body("base"));
    write_bytes(repo / "ours-deleted.txt", body("ours-deleted"));
    write_bytes(repo / "theirs-deleted.txt", body("theirs-deleted"));
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
    git(repo, {"checkout", "-q", "-b", "other"});
    write_bytes(repo / "both.txt", body("other side"));
    write_bytes(repo / "ours-deleted.txt", body("edited on other"));
    fs::remove(repo / "theirs-deleted.txt");
    write_bytes(repo / "added.txt", body("added on other"));
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "other"});
    git(repo, {"checkout", "-q", "main"});
    write_bytes(repo / "both.txt", body("main side"));
    fs::remove(repo / "ours-deleted.txt");
    write_bytes(repo / "theirs-deleted.txt", body("edited on main"));
    write_bytes(repo / "added.txt", body("added on main"));
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "main"});
    // Started directly because its exit status is needed: git merge ends nonzero on a conflict,
    // and without a conflict the checks below would have nothing to look at.
    auto merge = platform::run_process(
        {.argv = {"git", "merge", "-q", "other"}, .cwd = repo, .timeout = std::chrono::seconds(20)});
    ASSERT_TRUE(merge);
    ASSERT_NE(merge->status, 0) << "the merge was expected to conflict";

    Json s = info();
    EXPECT_EQ(statuses_of(s),
              (std::map<std::string, std::string>{
                  {"both.txt", "UU"}, {"ours-deleted.txt", "DU"}, {"theirs-deleted.txt", "UD"}, {"added.txt", "AA"}}));
    // The kind follows the first letter here too, so UD is "other" although one side deleted the
    // file, and DU is "deleted".
    std::map<std::string, std::string> changed_kind;
    for (const auto& f : s["changedFiles"]) changed_kind[f["file"]] = f["kind"];
    EXPECT_EQ(changed_kind, (std::map<std::string, std::string>{{"both.txt", "other"},
                                                                {"ours-deleted.txt", "deleted"},
                                                                {"theirs-deleted.txt", "other"},
                                                                {"added.txt", "added"}}));
    // Neither letter of a conflict is blank, so each of the four files stands in both lists.
    EXPECT_EQ(s["stagedCount"], 4);
    EXPECT_EQ(s["unstagedCount"], 4);
    expect_both_forms_agree(repo);
}

// A conflict stands among the other changes in path order, as the panel lists them.
TEST_F(RealStatus, AConflictKeepsItsPlaceAmongTheOtherChanges) {
    write_bytes(repo / "b.txt", body("base"));
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
    git(repo, {"checkout", "-q", "-b", "other"});
    write_bytes(repo / "b.txt", body("other side"));
    // This file and c.txt exist on the other branch alone, so they merge without conflict and are
    // staged as "A ", one sorting before b.txt and one after it.
    write_bytes(repo / "a.txt", body("added on other"));
    write_bytes(repo / "c.txt", body("added on other"));
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "other"});
    git(repo, {"checkout", "-q", "main"});
    write_bytes(repo / "b.txt", body("main side"));
    git(repo, {"commit", "-q", "-am", "main"});
    auto merge = platform::run_process(
        {.argv = {"git", "merge", "-q", "other"}, .cwd = repo, .timeout = std::chrono::seconds(20)});
    ASSERT_TRUE(merge);
    ASSERT_NE(merge->status, 0) << "the merge was expected to conflict";
    write_bytes(repo / "d.txt", body("untracked"));

    Json s = info();
    // A vector and not statuses_of, whose map would sort by name and hide a wrong order.
    std::vector<std::string> order;
    for (const auto& f : s["changedFiles"])
        order.push_back(f["file"].get<std::string>() + " " + f["status"].get<std::string>());
    // The v2 form prints conflicts after the other tracked entries, so b.txt has to be brought
    // back between a.txt and c.txt.
    EXPECT_EQ(order, (std::vector<std::string>{"a.txt A ", "b.txt UU", "c.txt A ", "d.txt ??"}));
    std::vector<std::string> staged;
    for (const auto& f : s["stagedFiles"]) staged.push_back(f["file"]);
    EXPECT_EQ(staged, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    expect_both_forms_agree(repo);
}

TEST_F(RealStatus, NamesGitWouldQuoteArriveAsTheyAreAndCanBeStaged) {
    write_bytes(repo / "base", "b");
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
    // Without -z git would quote names that hold a quote, backslash, tab, line feed or, by
    // default, non-ASCII letters, and " -> " is what its line form puts between the two names of a
    // rename.
    const std::vector<std::string> names = {"say \"hi\".txt", "back\\slash.txt",         "tab\there.txt",
                                            "line\nfeed.txt", "ünïcödé и кириллица.txt", "x -> y.txt"};
    for (const auto& n : names) write_bytes(repo / n, n);

    Json s = info();
    std::vector<std::string> untracked;
    for (const auto& f : s["unstagedFiles"]) untracked.push_back(f["file"]);
    std::vector<std::string> sorted_names = names;
    std::sort(sorted_names.begin(), sorted_names.end());
    std::sort(untracked.begin(), untracked.end());
    EXPECT_EQ(untracked, sorted_names);

    // Handing the listed names straight back stages exactly those files.
    std::vector<std::string> listed;
    for (const auto& f : s["unstagedFiles"]) listed.push_back(f["file"]);
    EXPECT_EQ(ok("git_stage", {{"path", r}, {"files", listed}}), Json());
    Json staged = info();
    EXPECT_EQ(staged["unstagedCount"], 0);
    EXPECT_EQ(staged["stagedCount"], names.size());
    expect_both_forms_agree(repo);
    for (const auto& f : staged["changedFiles"]) EXPECT_EQ(f["status"], "A ") << f["file"];

    // A rename whose new name holds an arrow stays one name, and its origin leaves the index too.
    git(repo, {"commit", "-q", "-m", "names"});
    git(repo, {"mv", "x -> y.txt", "a -> b.txt"});
    Json renamed = info();
    ASSERT_EQ(statuses_of(renamed), (std::map<std::string, std::string>{{"a -> b.txt", "R "}}));
    // Only the new name is handed over; the command has to find the old one itself and reset both.
    ok("git_unstage", {{"path", r}, {"files", {"a -> b.txt"}}});
    // The old name is back in the index but gone on disk, hence " D", and the new one is on disk
    // alone. Had only the new name been reset, the old one would show as a staged deletion, "D ".
    EXPECT_EQ(statuses_of(info()), (std::map<std::string, std::string>{{"x -> y.txt", " D"}, {"a -> b.txt", "??"}}));
}

}  // namespace
