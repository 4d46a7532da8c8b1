// The one child start under both runners, against real children, pipes and terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <sstream>
#include <string>

#include "lib/work_queue.hpp"
#include "platform/posix/spawn.hpp"
#include "platform/process.hpp"
#include "platform/pty.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

using namespace moriv;
using namespace moriv::platform;
using moriv::test::TempDir;
using namespace std::chrono_literals;
using Step = ChildStartError::Step;

namespace {

// Our descriptor for the child's three streams: /dev/null, closed with the test.
struct NullStreams {
    // Opened for both reading and writing, so this one descriptor can stand in for the child's
    // input as well as its output and errors.
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ~NullStreams() { ::close(fd); }
};

// The plan only borrows fd, so the caller must keep it open until start_child has returned. argv
// must not be empty, because its first entry also names the program.
ChildPlan plan_for(std::vector<std::string> argv, int fd) {
    ChildPlan plan;
    plan.argv = std::move(argv);
    // Read from the plan's own argv, since the parameter has already been moved from.
    plan.program = plan.argv[0];
    plan.env = environment_with({});
    plan.stdio = {fd, fd, fd};
    return plan;
}

// What `ls -l /proc/self/fd` prints in a child, by each way of starting one.
std::string fd_listing_by_process(const std::string& script) {
    auto r = run_process({.argv = {"sh", "-c", script}, .timeout = 20s});
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? r->out : "";
}

// m and out are declared before the child and so destroyed after it, which keeps the callback's
// references valid for as long as the child object exists. Both of the child's streams land in one
// text, because the callback ignores which stream a chunk came from.
std::string fd_listing_by_child(const std::string& script) {
    std::mutex m;
    std::string out;
    auto child =
        ChildProcess::start({.argv = {"sh", "-c", script}}, {[&](ChildProcess::Stream, std::string_view chunk) {
                                                                 std::lock_guard l(m);
                                                                 out.append(chunk);
                                                             },
                                                             {}});
    EXPECT_TRUE(child) << (child ? "" : child.error().message());
    if (!child) return "";
    EXPECT_TRUE(moriv::test::eventually([&] { return (*child)->finished(); }));
    std::lock_guard l(m);
    return out;
}

std::string fd_listing_by_pty(const std::string& script) {
    auto pair = open_pty({24, 200});
    EXPECT_TRUE(pair);
    PtyCommand cmd;
    cmd.program = "sh";
    cmd.args = {"-c", script};
    auto child = pair->slave.spawn(cmd, WorkPool::shared().io());
    EXPECT_TRUE(child) << (child ? "" : child.error());
    { PtySlave gone = std::move(pair->slave); }
    // Our slave end was given up just above. While it stayed open the master would see no end of
    // output, and the loop below would wait forever after the child had exited.
    auto reader = pair->master.clone_reader();
    std::string out;
    std::array<char, 4096> buf;
    while (auto n = reader->read(buf)) out.append(buf.data(), *n);
    return out;
}

}  // namespace

TEST(ChildStart, FailuresSayWhichStepFailed) {
    TempDir dir;
    NullStreams null;
    moriv::test::write_bytes(dir / "plain", "x");
    moriv::test::write_bytes(dir / "not-exec", "#!/bin/sh\n");
    struct Case {
        std::string name;
        std::vector<std::string> argv;
        std::optional<std::string> cwd;
        int fd;
        Step step;
        int err;
    };
    const std::vector<Case> cases = {
        // A folder that cannot be entered fails the start; the child does not run elsewhere.
        {"missing folder", {"/bin/true"}, (dir / "absent").string(), null.fd, Step::Folder, ENOENT},
        {"folder is a file", {"/bin/true"}, (dir / "plain").string(), null.fd, Step::Folder, ENOTDIR},
        {"missing program", {(dir / "absent").string()}, std::nullopt, null.fd, Step::Exec, ENOENT},
        {"not executable", {(dir / "not-exec").string()}, std::nullopt, null.fd, Step::Exec, EACCES},
        {"no streams", {"/bin/true"}, std::nullopt, -1, Step::Fork, EBADF},
        // Only a terminal can become the controlling terminal.
        {"terminal that is none", {"/bin/true"}, std::nullopt, null.fd, Step::Terminal, ENOTTY},
    };
    for (const auto& c : cases) {
        auto plan = plan_for(c.argv, c.fd);
        plan.cwd = c.cwd;
        // The row's name switches this on, so renaming that row without changing this line would
        // turn it into an ordinary start that succeeds.
        plan.controlling_terminal = c.name == "terminal that is none";
        auto started = start_child(plan);
        // Has to be fatal: error() may only be read when the start really failed.
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error().step, c.step) << c.name;
        EXPECT_EQ(started.error().err, c.err) << c.name;
    }
}

TEST(ChildStart, StartsInItsFolderWithItsStreams) {
    TempDir dir;
    // Resolved first, so that a temp folder reached through a symbolic link still compares equal
    // to what pwd prints.
    auto folder = std::filesystem::canonical(dir.path()).string();
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    NullStreams null;
    // The closing cat proves the input stream: on /dev/null it ends at once and adds nothing to
    // the output.
    auto plan = plan_for({"/bin/sh", "-c", "pwd; echo to-err >&2; cat"}, null.fd);
    // Output and errors share one pipe, so the two lines arrive in the order in which the shell
    // wrote them.
    plan.stdio = {null.fd, out[1], out[1]};
    plan.cwd = folder;
    auto pid = start_child(plan);
    ::close(out[1]);
    ASSERT_TRUE(pid) << pid.error().err;
    std::string got;
    char buf[256];
    // read returns 0 only when no write end is left open. Ours was closed right after the start,
    // so the loop ends with the child.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    EXPECT_EQ(got, folder + "\nto-err\n");
    // Also reaps the child, so no zombie stays behind for later tests.
    EXPECT_EQ(wait_for_child(*pid), 0);
}

TEST(ChildStart, ProgramsAreLookedUpOnTheChildsPath) {
    TempDir dir;
    dir.script("tool", "exit 0\n");
    moriv::test::write_bytes(dir / "plain", "x");
    // The first folder does not exist, so finding "tool" shows that the search goes on to the next
    // entry.
    EnvVars env = {{"PATH", "/nonexistent:" + dir.str()}};
    struct Case {
        std::string program;
        std::expected<std::string, int> want;
    } cases[] = {
        {"tool", (dir / "tool").string()},
        {"/any/path/kept", std::string("/any/path/kept")},
        {"moriv-nowhere", std::unexpected(ENOENT)},
        // A file that is there but may not be run says so (the terminal tells it; a process
        // runner's caller hears "not found").
        {"plain", std::unexpected(EACCES)},
        {"", std::unexpected(ENOENT)},
    };
    // Each row compares the whole result, path or errno. A name with a slash comes back unchanged
    // even though no such file exists, so a missing one only shows at exec.
    for (const auto& c : cases) EXPECT_EQ(resolve_child_program(c.program, env), c.want) << c.program;
    EXPECT_EQ(child_search_path({}), kDefaultSearchPath);
}

// A descriptor of ours never reaches a child, however it was opened and whichever runner starts
// the child.
TEST(ChildStart, OurDescriptorsStayOutOfEveryChild) {
    TempDir dir;
    auto marker = dir / "moriv-leak-marker";
    moriv::test::write_bytes(marker, "x");
    int file = ::open(marker.c_str(), O_RDONLY);  // without close-on-exec, as a library might
    int piped[2];
    ASSERT_EQ(::pipe(piped), 0);
    // A copy far above the low numbers catches a start that closes only the first few descriptors.
    // dup2 does not set close-on-exec on the copy either.
    int high = ::dup2(file, 200);
    ASSERT_GE(file, 3);
    ASSERT_EQ(high, 200);
    struct stat st{};
    ::fstat(piped[0], &st);
    // A pipe has no path; /proc shows it by inode number. Searching for this inode finds our pipe
    // and not the ones a runner makes for its own use.
    const std::string pipe_name = "pipe:[" + std::to_string(st.st_ino) + "]";

    // The shell's own descriptors (`ls` lists them from outside), one name per line.
    const std::string script = "ls /proc/$$/fd; ls -l /proc/$$/fd";
    struct Runner {
        const char* name;
        std::string (*listing)(const std::string&);
    } runners[] = {
        {"run_process", fd_listing_by_process}, {"ChildProcess", fd_listing_by_child}, {"pty", fd_listing_by_pty}};
    for (const auto& r : runners) {
        std::string out = r.listing(script);
        EXPECT_EQ(out.find("moriv-leak-marker"), std::string::npos) << r.name << ": " << out;
        EXPECT_EQ(out.find(pipe_name), std::string::npos) << r.name << ": " << out;
        // The long listing begins with "total", so what stands before that word is the plain list
        // of descriptor names.
        std::istringstream names(out.substr(0, out.find("total")));
        std::vector<std::string> fds;
        // Splitting at any whitespace makes the carriage returns and columns of a terminal's
        // output harmless.
        for (std::string n; names >> n;) fds.push_back(n);
        EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << r.name << ": " << out;
    }
    for (int fd : {file, piped[0], piped[1], high}) ::close(fd);
}
