// Installing over a copy of a program in a temporary folder (never the build's own): the signature
// is checked before anything is written, the file is swapped in one rename with its mode kept,
// and the relaunch starts the new file with the same arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "updater/test_signer.hpp"
#include "updater/updater.hpp"

namespace moriv::updater {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestSigner;

// A program with a known content and mode in a folder of its own, and a signer whose key the
// configuration accepts. A test that wants a refusal varies the signature, the data or the target.
struct Fixture {
    TempDir dir;
    TestSigner signer;
    fs::path program = dir / "bin" / "moriv";
    // Both scripts write a file "ran" beside themselves, so its content tells which one was
    // started; the new one adds its arguments.
    const std::string old_program = "#!/bin/sh\necho old > \"$(dirname \"$0\")/ran\"\n";
    const std::string new_program = "#!/bin/sh\necho \"new $*\" > \"$(dirname \"$0\")/ran\"\n";

    Fixture() {
        test::write_bytes(program, old_program);
        ::chmod(program.c_str(), 0750);
    }
    Config config() const {
        Config c;
        c.pubkey = signer.pubkey();
        c.current_version = "0.5.7";
        return c;
    }
    // The signature is the caller's choice; the other fields stay fixed, with a version above the
    // configured 0.5.7.
    Update update(const std::string& signature) const {
        Update u;
        u.version = "0.6.0";
        u.download_url = "https://dl.test/moriv";
        u.signature = signature;
        return u;
    }
    // Lists the program's folder, so a leftover temporary file shows up as a second name next to
    // "moriv".
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(program.parent_path())) names.push_back(e.path().filename());
        return names;
    }
};

ino_t inode(const fs::path& p) {
    // Zeroed, so a failed stat gives inode 0.
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

TEST(Install, ReplacesTheProgramInOneStepAndRelaunchesIt) {
    Fixture f;
    // Taken before the install: equal content alone would not tell a renamed file from one
    // rewritten in place.
    const ino_t before = inode(f.program);
    auto ok = install(f.config(), f.update(f.signer.sign(f.new_program)), f.new_program, f.program);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(test::read_bytes(f.program), f.new_program);
    EXPECT_NE(inode(f.program), before) << "a new file renamed in, not the old one rewritten";
    EXPECT_EQ(fs::status(f.program).permissions() & fs::perms::all, static_cast<fs::perms>(0750));
    // Checked before the relaunch, because the script then adds "ran" to this folder.
    EXPECT_EQ(f.folder(), std::vector<std::string>{"moriv"}) << "no temporary file left";

    // A successful relaunch replaces the process it runs in, so it gets a child and the test
    // process stays to look at the result.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // On success the child becomes the script and ends with its status. If the call returns,
        // _exit gives 127 and skips destructors, so the child can't remove the parent's temporary
        // folder.
        relaunch(f.program, {f.program.string(), "--flag", "moriv://x"});
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The shell's $* leaves out the program's own name, so of the three arguments passed only the
    // last two are written.
    EXPECT_EQ(test::read_bytes(f.program.parent_path() / "ran"), "new --flag moriv://x\n");
}

TEST(Install, RefusesAnUnverifiedFileAndLeavesTheProgramAsItWas) {
    Fixture f;
    TestSigner other;
    std::string bad_comment = TestSigner::unb64(f.signer.sign(f.new_program));
    // Same length, and the first "file:" is in the trusted comment, so the signature over the
    // program stays valid and only the one over the comment breaks.
    bad_comment.replace(bad_comment.find("file:"), 5, "evil:");
    const struct {
        const char* name;
        std::string data;
        std::string signature;
    } cases[] = {
        {"another key", f.new_program, other.sign(f.new_program)},
        {"a tampered file", f.new_program + "rm -rf ~\n", f.signer.sign(f.new_program)},
        {"a tampered trusted comment", f.new_program, TestSigner::b64(bad_comment)},
    };
    // The cases share one fixture: each must leave the program as it was, so the next starts from
    // the same state.
    for (const auto& c : cases) {
        auto r = install(f.config(), f.update(c.signature), c.data, f.program);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with("signature: ")) << c.name << ": " << r.error();
        EXPECT_EQ(test::read_bytes(f.program), f.old_program) << c.name;
        EXPECT_EQ(fs::status(f.program).permissions() & fs::perms::all, static_cast<fs::perms>(0750));
        EXPECT_EQ(f.folder(), std::vector<std::string>{"moriv"}) << c.name;
    }
}

TEST(Install, RefusesWhenTheProgramIsNoSingleFile) {
    Fixture f;
    // A valid signature, so the refusals below can only come from the target.
    const auto sig = f.signer.sign(f.new_program);
    fs::create_directories(f.dir / "app.dir");
    for (const fs::path& target : {f.dir / "app.dir", f.dir / "missing"}) {
        auto r = install(f.config(), f.update(sig), f.new_program, target);
        ASSERT_FALSE(r) << target;
        EXPECT_TRUE(r.error().starts_with("cannot install the update: ")) << r.error();
        EXPECT_NE(r.error().find("package manager"), std::string::npos) << r.error();
    }
    // No temporary file was left inside the directory that was offered as a target.
    EXPECT_TRUE(fs::is_empty(f.dir / "app.dir"));
}

// A dpkg database of its own that says a package "moriv" installed `files`: dpkg-query reads it as
// it reads the system's.
fs::path package_database(const fs::path& root, const std::vector<fs::path>& files) {
    // Builds the layout dpkg-query expects: a status file with the package's entry, ended by a
    // blank line, and info/moriv.list with one path per line.
    const fs::path db = root / "dpkg";
    fs::create_directories(db / "info");
    fs::create_directories(db / "updates");
    test::write_bytes(db / "status",
                      "Package: moriv\nStatus: install ok installed\nPriority: optional\nSection: devel\n"
                      "Maintainer: Test <test@example.invalid>\nArchitecture: all\nVersion: 1.0\n"
                      "Description: the program under test\n\n");
    std::string list;
    for (const auto& f : files) list += f.string() + "\n";
    test::write_bytes(db / "info" / "moriv.list", list);
    return db;
}

TEST(Install, RefusesAProgramASystemPackageInstalled) {
    if (!fs::exists("/usr/bin/dpkg-query")) GTEST_SKIP() << "no dpkg on this system";
    Fixture f;
    const fs::path link = f.dir / "moriv-link";
    fs::create_symlink(f.program, link);
    // The folder is listed along with the file, as dpkg's own lists record directories too.
    const auto db = package_database(f.dir.path(), {f.program.parent_path(), f.program});
    EXPECT_EQ(system_package_owner(db, f.program), "moriv");
    EXPECT_EQ(system_package_owner(db, link), "moriv");  // started through a link to the packaged file
    // An unlisted path and a missing database both mean "no owner" rather than an error.
    EXPECT_EQ(system_package_owner(db, f.dir / "elsewhere"), std::nullopt);
    EXPECT_EQ(system_package_owner(f.dir / "no-database", f.program), std::nullopt);

    auto config = f.config();
    config.package_db = db;
    // The signature is valid here, so ownership alone decides. The message names the path as it
    // was given, so for the link it shows the link and not the file behind it.
    for (const fs::path& target : {f.program, link}) {
        auto r = install(config, f.update(f.signer.sign(f.new_program)), f.new_program, target);
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error(), "cannot install the update: " + target.string() +
                                 " was installed by the system's package manager (package moriv); update it with "
                                 "the package manager instead");
    }
    EXPECT_EQ(test::read_bytes(f.program), f.old_program);
    EXPECT_EQ(f.folder(), std::vector<std::string>{"moriv"});
}

TEST(Install, KnowsTheSystemsOwnPackages) {
    // dpkg's own program, as the real database records it (read only).
    if (!fs::exists("/var/lib/dpkg/status")) GTEST_SKIP() << "no dpkg database";
    // Checks the lookup against a database dpkg wrote itself, in case the handmade one above
    // differs from it.
    EXPECT_EQ(system_package_owner("/var/lib/dpkg", "/usr/bin/dpkg"), "dpkg");
}

}  // namespace
}  // namespace moriv::updater
