// Listings and reads from an SFTP server that does not play fair: a listing that never ends, one
// that trickles without end, a read that trickles, and names no folder can hold. Each call ends with a clear answer
// within its bounds, and the connection goes on serving.
#include <future>

#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "ssh/channels.hpp"
#include "ssh/sftp.hpp"

namespace moriv::test {
namespace {

template <const char* Mode>
struct Hostile : Connected {
    std::unique_ptr<Sshd> make_server() override {
        return std::make_unique<Sshd>(std::vector{key.public_line()}, "ed25519",
                                      std::string("Subsystem sftp ") + HOSTILE_SFTP + " " + Mode + "\n", false);
    }
    void SetUp() override {
        Connected::SetUp();
        states->manage(std::make_shared<WatcherState>());
        register_filesystem_commands(*registry);
    }
    // The answer, or a failure when the call has not ended after `limit`: the connection is then
    // closed so that the call ends too.
    template <class F>
    auto bounded(F f, std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto running = std::async(std::launch::async, std::move(f));
        if (running.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the call did not end within " << limit.count() << " s";
            call("ssh_disconnect", {{"connectionId", "c"}});
        }
        return running.get();
    }
    // The connection still carries a terminal after the call.
    void still_serves() {
        EXPECT_EQ(ok("ssh_connection_status", {{"connectionId", "c"}})["status"], "connected");
        auto id = ok("ssh_spawn_terminal", {{"connectionId", "c"}, {"cols", nullptr}, {"rows", nullptr}});
        ASSERT_TRUE(id.is_string());
        ok("ssh_write", {{"id", id}, {"data", "echo ST''ILL\r"}});
        EXPECT_TRUE(sink->wait_for_output(id, "STILL"));
    }
};

constexpr char kEndless[] = "endless";
constexpr char kDrip[] = "drip";
constexpr char kNames[] = "names";
constexpr char kTrickle[] = "trickle";
using EndlessListing = Hostile<kEndless>;
using DrippingListing = Hostile<kDrip>;
using HostileNames = Hostile<kNames>;
using TricklingRead = Hostile<kTrickle>;

TEST_F(EndlessListing, StopsAtTheEntryBoundWithAClearErrorAndTheConnectionGoesOn) {
    auto answer = bounded([&] { return err("read_dir", {{"path", "/srv"}, {"connectionId", "c"}}); });
    EXPECT_EQ(answer, "SFTP error: Read dir /srv: listing too large");
    // The same again on the same channel: the call before left it usable.
    auto again = bounded([&] { return err("read_dir", {{"path", "/srv"}, {"connectionId", "c"}}); });
    EXPECT_EQ(again, "SFTP error: Read dir /srv: listing too large");
    still_serves();
}

TEST_F(DrippingListing, OneDeadlineBoundsTheWholeListing) {
    // Every answer comes well within the request limit, and the listing never ends.
    auto session = open_sftp_session(*ssh, "c", std::chrono::milliseconds(400));
    ASSERT_TRUE(session) << session.error().display();
    auto got = bounded([&] { return (*session)->read_dir("/srv"); });
    ASSERT_FALSE(got) << got->size() << " entries";
    EXPECT_EQ(got.error(), "timed out");
    session->reset();
    still_serves();
}

TEST_F(TricklingRead, OneDeadlineBoundsTheWholeRead) {
    // A byte per answer, each well within the request limit: a MiB would take hours.
    auto session = open_sftp_session(*ssh, "c", std::chrono::milliseconds(400));
    ASSERT_TRUE(session) << session.error().display();
    auto got = bounded([&] { return (*session)->read("/srv/big", 1u << 20); });
    ASSERT_FALSE(got) << got->size() << " bytes";
    EXPECT_EQ(got.error(), "read: timed out");
    session->reset();
    still_serves();
}

TEST_F(HostileNames, NamesThatAreNoEntryAreDroppedAndCounted) {
    LogCapture log;
    auto list = ok("read_dir", {{"path", "/srv"}, {"connectionId", "c"}});
    std::vector<std::string> names, paths;
    for (const auto& e : list) {
        names.push_back(e["name"]);
        paths.push_back(e["path"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"bytes\xEF\xBF\xBD.bin", "good.txt", "Привет.md"}));
    EXPECT_EQ(paths, (std::vector<std::string>{"/srv/bytes\xEF\xBF\xBD.bin", "/srv/good.txt", "/srv/Привет.md"}));
    // Empty, "a/b", "../../etc/passwd", NUL, ESC, BEL, a line end, DEL and a C1 control.
    EXPECT_NE(log.all().find("SFTP listing: 9 names"), std::string::npos) << log.all();
    // The server's own status text reaches the page valid and without control characters.
    EXPECT_EQ(err("read_file", {{"path", "/srv/x"}, {"connectionId", "c"}}),
              "SFTP error: Stat /srv/x: gone\xEF\xBF\xBD[2J\xEF\xBF\xBD \xEF\xBF\xBD");
    still_serves();
}

}  // namespace
}  // namespace moriv::test
