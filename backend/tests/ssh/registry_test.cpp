// The registry of live connections: its commands, replacement under one id, the database stamp
// of a connect, and a status that follows the transport.
#include <atomic>

#include "db/ids.hpp"
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

// Moves on by one character after each hit, so overlapping matches count: "aa" is found twice in
// "aaa". The log phrases searched for here cannot overlap themselves, so each occurrence counts
// once.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The key is declared before the server because members are built in that order and the server is
// given the key's public line. Swapping them would read a key that has not been constructed.
struct Registry : SshTest {
    KeyPair key = make_key(home / "keys" / "id_ed25519", "ed25519");
    Sshd server{{key.public_line()}};
    void SetUp() override {
        // This override replaces the base SetUp, so it has to call it, and it does so before
        // adding the server's key.
        SshTest::SetUp();
        trust(server.known_hosts_line());
    }
    Json cfg(const std::string& id) { return config(id, server.port(), "key", key.path.string()); }
    // Returns the record the command answered with, which tests compare against later listings.
    Json connect(const std::string& id) { return ok("ssh_connect", {{"config", cfg(id)}}); }
};

TEST_F(Registry, ListStatusAndDisconnect) {
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
    EXPECT_EQ(err("ssh_connection_status", {{"connectionId", "a"}}), "Connection not found: a");
    auto a = connect("a");
    auto b = connect("b");
    auto list = ok("ssh_list_connections");
    ASSERT_EQ(list.size(), 2u);
    // The listing's order is not part of the contract, so each entry may equal either record.
    for (const auto& c : list) EXPECT_TRUE(c == a || c == b) << c.dump();
    EXPECT_EQ(ok("ssh_connection_status", {{"connectionId", "b"}}), b);

    LogCapture logs;
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "a"}}), nullptr);
    EXPECT_TRUE(logs.has("info app_lib::ssh::connection: SSH disconnected: a")) << logs.all();
    // The record is gone after the first disconnect, so a second one is an error and not a silent
    // success.
    EXPECT_EQ(err("ssh_disconnect", {{"connectionId", "a"}}), "Connection not found: a");
    EXPECT_EQ(err("ssh_connection_status", {{"connectionId", "a"}}), "Connection not found: a");
    auto gone = get_connection_handle(*ssh, "a");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "Connection not found: a");
    EXPECT_EQ(ok("ssh_list_connections"), Json::array({b}));
    // The server heard the disconnect.
    EXPECT_TRUE(eventually([&] { return count_of(server.log(), "Received disconnect") == 1; })) << server.log();
}

TEST_F(Registry, IdsAreComparedExactly) {
    connect("box");
    // Covers case, a blank on either side and the empty id, so trimming or folding an id anywhere
    // would show.
    for (const std::string other : {"Box", "BOX", " box", "box ", ""}) {
        EXPECT_EQ(err("ssh_connection_status", {{"connectionId", other}}), "Connection not found: " + other);
        EXPECT_FALSE(get_connection_handle(*ssh, other));
        EXPECT_FALSE(ssh->contains(other));
    }
    EXPECT_TRUE(ssh->contains("box"));
    // An id that differs only in case makes a second record beside the first and does not replace
    // it.
    connect("Box");
    EXPECT_EQ(ok("ssh_list_connections").size(), 2u);
}

TEST_F(Registry, DisconnectClosesWhatRunsOnTheSessionBeforeTheDisconnectIsSent) {
    connect("c");
    auto handle = get_connection_handle(*ssh, "c");
    ASSERT_TRUE(handle) << handle.error().display();
    // Atomic because the listener may run on a thread other than the test's. Both are captured by
    // reference, so they must outlive the call.
    std::atomic<int> closed{0};
    std::atomic<bool> live_when_closed{false};
    (*handle)->on_close([&, h = *handle] {
        // Records the session's state at the moment the listener runs. Checking after the command
        // returns would be too late, as the session has ended by then.
        live_when_closed = h->connected();
        ++closed;
    });
    ok("ssh_disconnect", {{"connectionId", "c"}});
    EXPECT_EQ(closed.load(), 1) << "the disconnect answers after its listeners ran";
    EXPECT_TRUE(live_when_closed.load()) << "listeners run while the session can still close its channels";
    EXPECT_FALSE((*handle)->connected()) << "a handle kept elsewhere sees the session ended";
}

TEST_F(Registry, ConnectingUnderALiveIdReplacesAndDisconnectsTheOldSession) {
    auto first = connect("c");
    // Keeps the first session's handle past the replacement, so that its end can still be
    // observed.
    auto old = get_connection_handle(*ssh, "c");
    ASSERT_TRUE(old);
    std::atomic<int> closed{0};
    (*old)->on_close([&] { ++closed; });
    // The stamp is in seconds: the second connect comes in a later one.
    ASSERT_TRUE(eventually([&] { return db::now_seconds() > first["connectedAt"].get<std::int64_t>(); }));
    auto second = connect("c");
    auto list = ok("ssh_list_connections");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], second);
    EXPECT_GT(second["connectedAt"].get<std::int64_t>(), first["connectedAt"].get<std::int64_t>());
    EXPECT_EQ(closed.load(), 1);
    EXPECT_FALSE((*old)->connected());
    auto now = get_connection_handle(*ssh, "c");
    ASSERT_TRUE(now);
    // The old handle is still held, so its address cannot have been reused and different pointers
    // do mean different sessions.
    EXPECT_NE(now->get(), old->get());
    EXPECT_TRUE((*now)->connected());
    EXPECT_TRUE(eventually([&] { return count_of(server.log(), "Received disconnect") == 1; })) << server.log();
}

// The failing connect uses the live id, which shows that the old session is given up only once a
// new one has succeeded.
TEST_F(Registry, AFailedConnectLeavesTheLiveRecordAlone) {
    auto live = connect("c");
    auto bad = cfg("c");
    bad["privateKeyPath"] = (home / "nothing").string();
    EXPECT_NE(err("ssh_connect", {{"config", bad}}).find("Failed to load key"), std::string::npos);
    EXPECT_EQ(ok("ssh_list_connections"), Json::array({live}));
    EXPECT_TRUE(get_connection_handle(*ssh, "c"));
}

TEST_F(Registry, AConnectStampsItsSavedRowOnly) {
    ok("ssh_save_connection", {{"config", cfg("saved")}});
    auto a = connect("saved");
    auto rows = ok("ssh_list_saved_connections");
    ASSERT_EQ(rows.size(), 1u);
    // The row and the live record carry the same stamp, so both come from one reading of the
    // clock. Two readings could fall in different seconds.
    EXPECT_EQ(rows[0]["lastConnected"], a["connectedAt"]);
    EXPECT_EQ(rows[0]["updatedAt"], a["connectedAt"]);
    EXPECT_EQ(rows[0]["connectCount"], 1);
    connect("saved");
    EXPECT_EQ(ok("ssh_list_saved_connections")[0]["connectCount"], 2);
    // A connection that was never saved gets no row.
    connect("unsaved");
    EXPECT_EQ(ok("ssh_list_saved_connections").size(), 1u);
}

TEST_F(Registry, ABrokenDatabaseLockSkipsTheStampButKeepsTheSession) {
    ok("ssh_save_connection", {{"config", cfg("c")}});
    try {
        // The exception leaves the block while the guard is alive, so the guard is destroyed
        // during unwinding. That marks the lock as poisoned, and the check after the block
        // confirms it before the connect is tried.
        auto held = db->lock();
        throw std::runtime_error("a database command failed while holding the lock");
    } catch (const std::runtime_error&) {}
    ASSERT_FALSE(db->lock());
    LogCapture logs;
    auto a = ok("ssh_connect", {{"config", cfg("c")}});
    EXPECT_EQ(a["status"], "connected");
    EXPECT_TRUE(logs.has("warning app_lib::ssh::connection: SSH connect of c not recorded: Lock poisoned"))
        << logs.all();
    EXPECT_TRUE(logs.has("info app_lib::ssh::connection: SSH connected: box c (127.0.0.1)")) << logs.all();
    EXPECT_EQ(ok("ssh_connection_status", {{"connectionId", "c"}}), a);
    // The lock stays broken for commands that need the database, so the connect worked by skipping
    // the stamp and not by repairing the lock.
    EXPECT_EQ(err("ssh_list_saved_connections"), "Lock poisoned");
}

// ---- the status follows the transport ----

struct Transport : Registry {
    ssh::SessionOptions session_options() override {
        // Short keep-alive periods so that a dead transport shows within the test.
        return {.keepalive_interval = std::chrono::milliseconds(500), .keepalive_count_max = 3};
    }
    Json through(const Relay& relay, const std::string& id) {
        auto pub = server.host_key().public_line();
        trust("[127.0.0.1]:" + std::to_string(relay.port()) + " " + pub.substr(0, pub.rfind(' ')));
        return ok("ssh_connect", {{"config", config(id, relay.port(), "key", key.path.string())}});
    }
    // Gives the error text when the command fails, so a polling test goes on and its failure
    // message shows what came back.
    std::string status(const std::string& id) {
        auto a = call("ssh_connection_status", {{"connectionId", id}});
        return a ? (*a)["status"].get<std::string>() : a.error();
    }
};

TEST_F(Transport, AServerThatEndsTheSessionShowsDisconnected) {
    Relay relay(server.port());
    EXPECT_EQ(through(relay, "r")["status"], "connected");
    relay.cut();
    EXPECT_TRUE(eventually([&] { return status("r") == "disconnected"; })) << status("r");
    EXPECT_EQ(ok("ssh_list_connections")[0]["status"], "disconnected");
    auto h = get_connection_handle(*ssh, "r");
    ASSERT_FALSE(h);
    // A dead session gives a different error from an unknown id, because its record is still
    // listed.
    EXPECT_EQ(h.error().display(), "SSH error: Connection is not active");
    EXPECT_TRUE(ssh->contains("r")) << "the record stays until it is disconnected";
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "r"}}), nullptr);
}

TEST_F(Transport, AStoppedServerShowsDisconnected) {
    connect("s");
    // No relay is involved here, so the stop of the server itself has to be noticed on a direct
    // connection.
    server.stop();
    EXPECT_TRUE(eventually([&] { return status("s") == "disconnected"; })) << status("s");
}

TEST_F(Transport, KeepAlivesKeepAQuietSessionAndEndADeadOne) {
    Relay quiet(server.port());
    Relay dead(server.port());
    through(quiet, "quiet");
    through(dead, "dead");
    // Frozen and not cut as in the earlier test, so the end has to be found through keep-alives
    // that get no answer.
    dead.freeze();
    // Four keep-alive periods pass with no traffic of the session's own.
    EXPECT_TRUE(eventually([&] { return status("dead") == "disconnected"; })) << status("dead");
    // The quiet session sends four more keep-alives, each after a quiet period: more quiet
    // periods than ended the dead one, so only the answers can have kept it.
    const auto sent = quiet.client_reads();
    // Also stops when the quiet session is no longer connected, so a failure does not wait for the
    // time limit. The next check then tells which of the two conditions ended the wait.
    EXPECT_TRUE(eventually([&] { return quiet.client_reads() >= sent + 4 || status("quiet") != "connected"; }));
    EXPECT_EQ(status("quiet"), "connected") << "answered keep-alives keep it";
    EXPECT_EQ(status("dead"), "disconnected");
}

}  // namespace
}  // namespace moriv::test
