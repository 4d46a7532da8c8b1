// Saved connections and forward rules in the database.
#include "db/ids.hpp"
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

// Fixture for the saved-connection and forward-rule commands. The tests act through the commands,
// and reach past them with sql() and scalar() to set columns that a config does not carry, such as
// created_at, or to count rows over a whole table.
struct Saved : SshTest {
    // Without `key` the privateKeyPath field is left out, not sent as null;
    // SavingAgainKeepsHistoryAndAnswersIt depends on that.
    Json cfg(const std::string& id, const std::string& name, std::optional<std::string> key = std::nullopt) {
        Json c{{"id", id},     {"name", name},    {"host", "h.example"},
               {"port", 2200}, {"username", "u"}, {"authMethod", "agent"}};
        if (key) c["privateKeyPath"] = *key;
        return c;
    }
    // The database lock is held only until this returns, so the next command can take it. A failed
    // ASSERT leaves this helper, not the calling test.
    void sql(const std::string& text) {
        auto c = db->lock();
        ASSERT_TRUE(c);
        auto r = (*c)->execute_batch(text);
        ASSERT_TRUE(r) << r.error().display();
    }
    // A failed query gives -999, which no COUNT(*) can equal, so an error cannot pass for an empty
    // table.
    std::int64_t scalar(const std::string& text) {
        auto c = db->lock();
        auto v = (*c)->query_row(text, [](sqlite::Row& r) { return r.finish(r.get<std::int64_t>(0)); });
        return v.value_or(-999);
    }
};

TEST_F(Saved, ANewConnectionAnswersTheRowAsStored) {
    // Read before the save, so createdAt cannot be smaller even if the clock moves to the next
    // second in between.
    auto before = db::now_seconds();
    auto a = ok("ssh_save_connection", {{"config", cfg("c1", "Box", "~/.ssh/id")}});
    EXPECT_EQ(a["id"], "c1");
    EXPECT_EQ(a["name"], "Box");
    EXPECT_EQ(a["host"], "h.example");
    EXPECT_EQ(a["port"], 2200);
    EXPECT_EQ(a["username"], "u");
    EXPECT_EQ(a["authMethod"], "agent");
    EXPECT_EQ(a["privateKeyPath"], "~/.ssh/id");
    EXPECT_GE(a["createdAt"].get<std::int64_t>(), before);
    EXPECT_EQ(a["createdAt"], a["updatedAt"]);
    EXPECT_EQ(a["lastConnected"], nullptr);
    EXPECT_EQ(a["connectCount"], 0);
    std::vector<std::string> keys;
    // The order of the keys is part of the check. The expected list is not alphabetical, so it
    // matches only while Json keeps the order of insertion.
    for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "host", "port", "username", "authMethod", "privateKeyPath",
                                              "createdAt", "updatedAt", "lastConnected", "connectCount"}));
    EXPECT_EQ(ok("ssh_list_saved_connections"), Json::array({a}));
}

TEST_F(Saved, SavingAgainKeepsHistoryAndAnswersIt) {
    ok("ssh_save_connection", {{"config", cfg("c1", "Box", "/old/key")}});
    // Values a fresh row would not have: it starts with the current time, null and 0. If the
    // second save replaced the row instead of updating it, the checks on 100, 500 and 7 would
    // fail.
    sql("UPDATE ssh_connections SET created_at = 100, last_connected = 500, connect_count = 7 WHERE id = 'c1'");
    auto again = cfg("c1", "Renamed");
    again["authMethod"] = "password";
    auto a = ok("ssh_save_connection", {{"config", again}});
    EXPECT_EQ(a["name"], "Renamed");
    EXPECT_EQ(a["authMethod"], "password");
    EXPECT_EQ(a["privateKeyPath"], nullptr) << "a missing key path clears the stored one";
    EXPECT_EQ(a["createdAt"], 100);
    EXPECT_EQ(a["lastConnected"], 500);
    EXPECT_EQ(a["connectCount"], 7);
    // In seconds since 1970, 500 lies a few minutes into that year, so a real clock time is far
    // above it.
    EXPECT_GT(a["updatedAt"].get<std::int64_t>(), 500);
    EXPECT_EQ(ok("ssh_list_saved_connections"), Json::array({a}));
}

// The rows go in as w, n2, y, n1, so neither the order of insertion nor that of ids or names gives
// the expected y, w, n1, n2.
TEST_F(Saved, ListedByMostRecentConnectThenNeverConnectedByName) {
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"w", "week"}, {"n2", "zeta"}, {"y", "yesterday"}, {"n1", "alpha"}})
        ok("ssh_save_connection", {{"config", cfg(id, name)}});
    auto now = db::now_seconds();
    // 86400 seconds are one day: y connected a day ago and w seven days ago, so y comes first. n1
    // and n2 keep a null last_connected and follow by name, alpha before zeta.
    sql("UPDATE ssh_connections SET last_connected = " + std::to_string(now - 86400) + " WHERE id = 'y'");
    sql("UPDATE ssh_connections SET last_connected = " + std::to_string(now - 7 * 86400) + " WHERE id = 'w'");
    std::vector<std::string> order;
    for (const auto& r : ok("ssh_list_saved_connections")) order.push_back(r["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"y", "w", "n1", "n2"}));
}

TEST_F(Saved, TextIsStoredVerbatim) {
    // Spliced into a statement, the quote and bracket would end the value and the rest would run
    // as SQL. It serves as id, name and key path, so several columns are tried at once.
    const std::string tricky = "x'); DROP TABLE ssh_connections; --";
    auto c = cfg(tricky, tricky, tricky);
    c["host"] = "\"quoted\" host";
    c["username"] = "名前";
    auto a = ok("ssh_save_connection", {{"config", c}});
    auto rows = ok("ssh_list_saved_connections");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], a);
    EXPECT_EQ(rows[0]["id"], tricky);
    EXPECT_EQ(rows[0]["name"], tricky);
    EXPECT_EQ(rows[0]["privateKeyPath"], tricky);
    EXPECT_EQ(rows[0]["host"], "\"quoted\" host");
    EXPECT_EQ(rows[0]["username"], "名前");
    // The id is also matched in the delete, so it has to be treated as plain text there too.
    ok("ssh_delete_connection", {{"id", tricky}});
    EXPECT_EQ(ok("ssh_list_saved_connections"), Json::array());
}

TEST_F(Saved, DeletingAConnectionTakesItsForwardRules) {
    ok("ssh_save_connection", {{"config", cfg("c1", "one")}});
    ok("ssh_save_connection", {{"config", cfg("c2", "two")}});
    ok("ssh_save_port_forward", {{"forward", {{"connectionId", "c1"}, {"localPort", 8080}, {"remotePort", 80}}}});
    ok("ssh_save_port_forward", {{"forward", {{"connectionId", "c2"}, {"localPort", 9090}, {"remotePort", 90}}}});
    EXPECT_EQ(ok("ssh_delete_connection", {{"id", "c1"}}), nullptr);
    EXPECT_EQ(ok("ssh_list_port_forwards", {{"connectionId", "c1"}}), Json::array());
    EXPECT_EQ(ok("ssh_list_port_forwards", {{"connectionId", "c2"}}).size(), 1u);
    // Counts the whole table: the list for c1 would also be empty if its rule had merely lost its
    // connection. The one row left is c2's.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ssh_port_forwards"), 1);
    EXPECT_EQ(ok("ssh_delete_connection", {{"id", "unknown"}}), nullptr);
}

TEST_F(Saved, ForwardRules) {
    ok("ssh_save_connection", {{"config", cfg("c1", "one")}});
    // remoteHost and autoStart are left out here, so the answer shows their defaults.
    auto f =
        ok("ssh_save_port_forward", {{"forward", {{"connectionId", "c1"}, {"localPort", 3000}, {"remotePort", 3000}}}});
    EXPECT_EQ(f["connectionId"], "c1");
    EXPECT_EQ(f["remoteHost"], "localhost");
    EXPECT_EQ(f["autoStart"], false);
    // The id is a UUID in text form, 36 characters with hyphens. Index 14 follows 8 digits, a
    // hyphen, 4 digits and a hyphen, and holds the version, 4 for a random one.
    EXPECT_EQ(f["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(f["id"].get<std::string>()[14], '4');
    std::vector<std::string> keys;
    for (auto it = f.begin(); it != f.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "connectionId", "localPort", "remoteHost", "remotePort",
                                              "autoStart", "createdAt"}));
    // A rule may also come as an array, read by position: connection, local port 80, remote host,
    // remote port 8080, auto-start. A null host gets the default, unlike the empty string below.
    auto g = ok("ssh_save_port_forward", {{"forward", Json::array({"c1", 80, nullptr, 8080, true})}});
    EXPECT_EQ(g["remoteHost"], "localhost");
    EXPECT_EQ(g["autoStart"], true);
    auto h = ok("ssh_save_port_forward",
                {{"forward", {{"connectionId", "c1"}, {"localPort", 3000}, {"remoteHost", ""}, {"remotePort", 1}}}});
    EXPECT_EQ(h["remoteHost"], "") << "an empty host is kept";
    auto list = ok("ssh_list_port_forwards", {{"connectionId", "c1"}});
    ASSERT_EQ(list.size(), 3u);
    // Local port 80 sorts before the two rules on 3000. Those share a port, so only their ports
    // and differing ids are checked, not which comes first.
    EXPECT_EQ(list[0], g) << "ascending local port";
    EXPECT_EQ(list[1]["localPort"], 3000);
    EXPECT_EQ(list[2]["localPort"], 3000);
    EXPECT_NE(list[1]["id"], list[2]["id"]) << "an equal rule is a second row";
    EXPECT_EQ(ok("ssh_delete_port_forward", {{"id", g["id"]}}), nullptr);
    EXPECT_EQ(ok("ssh_delete_port_forward", {{"id", "nope"}}), nullptr);
    EXPECT_EQ(ok("ssh_list_port_forwards", {{"connectionId", "c1"}}).size(), 2u);
}

TEST_F(Saved, AForwardRuleForAnUnsavedConnectionFailsOnItsForeignKey) {
    // SQLite normally enforces foreign keys only on connections that switch it on, so this also
    // fails if that setting is lost.
    EXPECT_EQ(
        err("ssh_save_port_forward", {{"forward", {{"connectionId", "ghost"}, {"localPort", 1}, {"remotePort", 2}}}}),
        "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ssh_port_forwards"), 0);
}

TEST_F(Saved, ForwardArgumentsAreCheckedBeforeAnythingIsStored) {
    // The connection exists, so a refusal below comes from the arguments and not from the foreign
    // key.
    ok("ssh_save_connection", {{"config", cfg("c1", "one")}});
    const std::string cmd = "ssh_save_port_forward";
    struct Case {
        Json forward;
        std::string cause;
    };
    // A u16 holds 0 to 65535, so 70000 and -1 fall off either end. The array form needs exactly
    // five elements: four fail although an object may omit autoStart, and six fail as well.
    const std::vector<Case> cases{
        {{{"connectionId", "c1"}, {"localPort", 70000}, {"remotePort", 1}},
         "invalid value: integer `70000`, expected u16"},
        {{{"connectionId", "c1"}, {"localPort", -1}, {"remotePort", 1}}, "invalid value: integer `-1`, expected u16"},
        {{{"connectionId", "c1"}, {"localPort", 1}}, "missing field `remotePort`"},
        {{{"localPort", 1}, {"remotePort", 1}}, "missing field `connectionId`"},
        {{{"connectionId", "c1"}, {"localPort", 1}, {"remotePort", 1}, {"autoStart", "yes"}},
         "invalid type: string \"yes\", expected a boolean"},
        {Json::array({"c1", 1, nullptr, 2}), "invalid length 4, expected struct NewPortForward with 5 elements"},
        {Json::array({"c1", 1, nullptr, 2, false, 0}), "invalid length 6, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(err(cmd, {{"forward", c.forward}}), invalid("forward", cmd, c.cause));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ssh_port_forwards"), 0);
    auto wide = cfg("c2", "x");
    // 65536 is the first value past the range. The count below stays at 1, which is c1.
    wide["port"] = 65536;
    EXPECT_EQ(err("ssh_save_connection", {{"config", wide}}),
              invalid("config", "ssh_save_connection", "invalid value: integer `65536`, expected u16"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ssh_connections"), 1);
}

TEST_F(Saved, AnUnreadableRowFailsTheWholeList) {
    ok("ssh_save_connection", {{"config", cfg("c1", "one")}});
    // SQLite keeps text that does not convert to a number as text, even in an integer column, so
    // the update succeeds and only reading the row fails.
    sql("UPDATE ssh_connections SET port = 'twenty-two' WHERE id = 'c1'");
    EXPECT_TRUE(err("ssh_list_saved_connections").starts_with("Database error: ")) << "a text port cannot be read";
    ok("ssh_save_connection", {{"config", cfg("c2", "two")}});
    // Inserted directly because the save command refuses a port above 65535. Here the value is an
    // integer, but too large for the field it is read into.
    sql("INSERT INTO ssh_port_forwards (id, connection_id, local_port, remote_host, remote_port, auto_start, "
        "created_at) "
        "VALUES ('f', 'c2', 99999, 'h', 1, 0, 0)");
    EXPECT_TRUE(err("ssh_list_port_forwards", {{"connectionId", "c2"}}).starts_with("Database error: "));
}

TEST_F(Saved, ABrokenLockAnswersLockPoisoned) {
    // The exception leaves the block while `held` is alive, so the lock is released during
    // unwinding and counts as broken from then on.
    try {
        auto held = db->lock();
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {}
    // Nothing was saved, so the forward rule for "c" would otherwise fail on its foreign key; the
    // lock error has to come first, for reads as well as writes.
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"ssh_save_connection", {{"config", cfg("c", "n")}}},
             {"ssh_list_saved_connections", Json::object()},
             {"ssh_delete_connection", {{"id", "c"}}},
             {"ssh_save_port_forward", {{"forward", {{"connectionId", "c"}, {"localPort", 1}, {"remotePort", 2}}}}},
             {"ssh_list_port_forwards", {{"connectionId", "c"}}},
             {"ssh_delete_port_forward", {{"id", "f"}}}})
        EXPECT_EQ(err(name, args), "Lock poisoned") << name;
}

}  // namespace
}  // namespace moriv::test
