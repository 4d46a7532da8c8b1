// Connecting to a real OpenSSH server on 127.0.0.1 with each kind of key.
#include <pwd.h>
#include <sys/stat.h>

#include "db/ids.hpp"
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

// One server that accepts three of the four keys; stranger is left out on purpose. Members are
// initialised in the order they are declared, so the keys must stay above the server that lists
// their public halves.
struct KeyAuth : SshTest {
    KeyPair ed = make_key(home / "keys" / "id_ed25519", "ed25519");
    KeyPair rsa = make_key(home / "keys" / "id_rsa", "rsa");
    KeyPair locked = make_key(home / "keys" / "locked", "ed25519", "open sesame");
    KeyPair stranger = make_key(home / "keys" / "stranger", "ed25519");
    Sshd server{{ed.public_line(), rsa.public_line(), locked.public_line()}};

    void SetUp() override {
        SshTest::SetUp();
        trust(server.known_hosts_line());
    }
    Json key_config(const std::string& id, const KeyPair& k) {
        return config(id, server.port(), "key", k.path.string());
    }
};

TEST_F(KeyAuth, Ed25519AndRsaKeysConnectRegisterAndAnswerTheLiveRecord) {
    for (const auto* k : {&ed, &rsa}) {
        // A new capture for each key, so the log lines found below belong to this connection and
        // not to the one before.
        LogCapture logs;
        const std::string id = k == &ed ? "ed" : "rsa";
        // Clock readings before and after the call enclose connectedAt. All are whole seconds, so
        // equal values are allowed at both ends.
        auto before = db::now_seconds();
        auto a = ok("ssh_connect", {{"config", key_config(id, *k)}});
        EXPECT_EQ(a["id"], id);
        EXPECT_EQ(a["config"], key_config(id, *k));
        EXPECT_EQ(a["status"], "connected");
        EXPECT_EQ(a["remoteHome"], server.home()) << "the remote home is the session's $HOME";
        ASSERT_TRUE(a["connectedAt"].is_number_integer());
        EXPECT_GE(a["connectedAt"].get<std::int64_t>(), before);
        EXPECT_LE(a["connectedAt"].get<std::int64_t>(), db::now_seconds());
        // The status must be the very record that connecting answered, field for field.
        EXPECT_EQ(ok("ssh_connection_status", {{"connectionId", id}}), a);
        const std::string address = "127.0.0.1:" + std::to_string(server.port());
        EXPECT_TRUE(logs.has("info app_lib::ssh::connection: SSH connecting to " + address + " as " + current_user()))
            << logs.all();
        EXPECT_TRUE(logs.has("info app_lib::ssh::connection: SSH connected: box " + id + " (127.0.0.1)")) << logs.all();
    }
    // The second connection does not replace the first, as each is registered under its own id.
    EXPECT_EQ(ok("ssh_list_connections").size(), 2u);
}

TEST_F(KeyAuth, EncryptedKeyNeedsItsPassphrase) {
    const std::string path = locked.path.string();
    EXPECT_EQ(err("ssh_connect", {{"config", key_config("l", locked)}}),
              "SSH error: Failed to load key " + path + ": the key is encrypted and no passphrase was given");
    // A wrong passphrase gets another text than a missing one, so the two can be told apart.
    EXPECT_EQ(err("ssh_connect", {{"config", key_config("l", locked)}, {"password", "wrong"}}),
              "SSH error: Failed to load key " + path + ": wrong passphrase, or the key is damaged");
    // Testing fails the same way without a passphrase, so the page asks for it as it does on connect.
    EXPECT_EQ(err("ssh_test_connection", {{"config", key_config("l", locked)}}),
              "SSH error: Failed to load key " + path + ": the key is encrypted and no passphrase was given");
    // Testing with a wrong passphrase answers false, while testing with none is an error.
    EXPECT_EQ(ok("ssh_test_connection", {{"config", key_config("l", locked)}, {"password", "wrong"}}), false);
    EXPECT_EQ(ok("ssh_test_connection", {{"config", key_config("l", locked)}, {"password", "open sesame"}}), true);
    // Neither the failed attempts nor the successful test above may leave an entry behind.
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
    auto a = ok("ssh_connect", {{"config", key_config("l", locked)}, {"password", "open sesame"}});
    EXPECT_EQ(a["status"], "connected");
}

TEST_F(KeyAuth, AKeyTheServerDoesNotKnowIsRefused) {
    // The key file loads, so this is the server's refusal. Connecting reports it as an error and
    // testing as false.
    EXPECT_EQ(err("ssh_connect", {{"config", key_config("s", stranger)}}), "SSH error: Authentication failed");
    EXPECT_EQ(ok("ssh_test_connection", {{"config", key_config("s", stranger)}}), false);
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
}

TEST_F(KeyAuth, KeyFilesThatAreNoKeysSayWhatIsWrongAndRegisterNothing) {
    fs::create_directories(home / "keys" / "a_folder");
    write_file(home / "keys" / "notes.txt", "my shopping list\n");
    write_file(home / "keys" / "empty", "");
    // The first 120 characters begin as a key does and then stop, so the start of the file alone
    // must not be enough.
    write_file(home / "keys" / "half", read_file(ed.path).substr(0, 120));
    // A FIFO would hold the reader until someone writes; a device may never end.
    ASSERT_EQ(::mkfifo((home / "keys" / "fifo").c_str(), 0600), 0);
    // A link to a device: the check has to look at what the link leads to, since reading /dev/zero
    // would not end.
    fs::create_symlink("/dev/zero", home / "keys" / "zeros");
    struct Case {
        std::string path;
        std::string why;
    };
    // A folder and a missing file give the system's own error, and the FIFO and the device are
    // turned away by their file type. Text, an empty file and half a key are read but share one
    // message, while a public key gets its own.
    const std::vector<Case> cases{
        {(home / "keys" / "a_folder").string(), "Is a directory (os error 21)"},
        {(home / "keys" / "absent").string(), "No such file or directory (os error 2)"},
        {ed.path.string() + ".pub", "the file holds a public key, not a private key"},
        {(home / "keys" / "notes.txt").string(), "not a private key in a supported format"},
        {(home / "keys" / "empty").string(), "not a private key in a supported format"},
        {(home / "keys" / "half").string(), "not a private key in a supported format"},
        {(home / "keys" / "fifo").string(), "not a regular file"},
        {(home / "keys" / "zeros").string(), "not a regular file"},
    };
    for (const auto& c : cases) {
        auto cfg = config("bad", server.port(), "key", c.path);
        EXPECT_EQ(err("ssh_connect", {{"config", cfg}}), "SSH error: Failed to load key " + c.path + ": " + c.why);
        // Testing answers false for each of these files, unlike an encrypted key without a
        // passphrase, which is an error.
        EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg}}), false) << c.path;
    }
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
}

TEST_F(KeyAuth, WithoutAKeyPathTheDefaultIsUnderTheHomeFolder) {
    auto cfg = config("d", server.port(), "key");
    // The error names the path that was tried, which shows the default before any file exists
    // there.
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}}), "SSH error: Failed to load key " +
                                                         (home / ".ssh" / "id_rsa").string() +
                                                         ": No such file or directory (os error 2)");
    // The same config works once a key the server accepts lies at that path.
    fs::copy_file(rsa.path, home / ".ssh" / "id_rsa");
    EXPECT_EQ(ok("ssh_connect", {{"config", cfg}})["status"], "connected");
    // A tilde path is expanded from HOME as well.
    auto tilde = config("t", server.port(), "key", "~/keys/id_ed25519");
    // The path is expanded only for loading; the record keeps it as the user wrote it.
    EXPECT_EQ(ok("ssh_connect", {{"config", tilde}})["config"]["privateKeyPath"], "~/keys/id_ed25519");
}

TEST_F(KeyAuth, DefaultKeysSkipAnEncryptedOneAndUseTheNextThatWorks) {
    auto cfg = config("a", server.port(), "agent");
    // With no key file put in place yet, the search ends as a plain refusal and not as a missing
    // file.
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}}), "SSH error: Authentication failed");
    EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg}}), false);
    // An encrypted id_ed25519 and a plain id_rsa: the RSA key gets the session.
    fs::copy_file(locked.path, home / ".ssh" / "id_ed25519");
    // Alone, the encrypted key is passed over without asking for its passphrase, so the text is
    // the general one.
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}}), "SSH error: Authentication failed");
    fs::copy_file(rsa.path, home / ".ssh" / "id_rsa");
    EXPECT_EQ(ok("ssh_connect", {{"config", cfg}})["status"], "connected");
    EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg}}), true);
    // A refused key does not stop the search.
    fs::remove(home / ".ssh" / "id_ed25519");
    // The encrypted file had to be removed first, because copy_file fails by default when the
    // target exists. The new key loads but the server does not know it, so the search must go on
    // to id_rsa.
    fs::copy_file(stranger.path, home / ".ssh" / "id_ed25519");
    EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg}}), true);
}

TEST_F(KeyAuth, DefaultKeysSkipAFifoOrDeviceUnderAKeyName) {
    auto cfg = config("a", server.port(), "agent");
    fs::create_directories(home / ".ssh");
    // No one writes to this FIFO, so a search that opened it for plain reading would hang here
    // instead of failing.
    ASSERT_EQ(::mkfifo((home / ".ssh" / "id_ed25519").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", home / ".ssh" / "id_rsa");
    EXPECT_EQ(err("ssh_connect", {{"config", cfg}}), "SSH error: Authentication failed");
    EXPECT_EQ(ok("ssh_test_connection", {{"config", cfg}}), false);
    // An ed25519 key under the ECDSA name, with the FIFO and the device still in place: both are
    // skipped and the key is used by its content.
    fs::copy_file(ed.path, home / ".ssh" / "id_ecdsa");  // the name does not tell the type
    EXPECT_EQ(ok("ssh_connect", {{"config", cfg}})["status"], "connected");
}

// The page learns that a session ended from an event, then reads the status back.
TEST_F(KeyAuth, AnEndedSessionIsAnnouncedAndItsStatusSaysDisconnected) {
    // Makes the condition that wait_for checks against the events so far. The inner lambda copies
    // id, since the reference may be to a temporary string that is gone by the time the condition
    // runs.
    auto closed = [&](const std::string& id) {
        return [id](const std::vector<Event>& events) {
            for (const auto& e : events)
                if (e.name == "ssh-connection-closed" && e.payload == Json{{"connectionId", id}}) return true;
            return false;
        };
    };
    ok("ssh_connect", {{"config", key_config("left", ed)}});
    ok("ssh_connect", {{"config", key_config("dies", ed)}});
    // Only "left" is closed here; "dies" stays open so that the server can end it below.
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "left"}}), nullptr);
    EXPECT_TRUE(sink->wait_for(closed("left")));

    // This session ends from the far side, with no disconnect command, and must be announced with
    // the same event.
    server.stop();
    // The status is read only after the event, as before it the session may still count as
    // connected. The test stops here if the event does not come.
    ASSERT_TRUE(sink->wait_for(closed("dies")));
    // An ended session keeps its entry, so its status can still be asked for, but a terminal on it
    // is refused.
    EXPECT_EQ(ok("ssh_connection_status", {{"connectionId", "dies"}})["status"], "disconnected");
    EXPECT_EQ(err("ssh_spawn_terminal", {{"connectionId", "dies"}}), "SSH error: Connection is not active");
}

TEST_F(KeyAuth, TestingAConnectionRegistersAndRecordsNothing) {
    // Saved first under the same id, so there is a row that the test could wrongly count against.
    ok("ssh_save_connection", {{"config", key_config("saved", ed)}});
    EXPECT_EQ(ok("ssh_test_connection", {{"config", key_config("saved", ed)}}), true);
    EXPECT_EQ(ok("ssh_list_connections"), Json::array());
    auto rows = ok("ssh_list_saved_connections");
    ASSERT_EQ(rows.size(), 1u);
    // A successful test leaves the count at 0 and the last connection at null.
    EXPECT_EQ(rows[0]["connectCount"], 0);
    EXPECT_EQ(rows[0]["lastConnected"], nullptr);
}

}  // namespace
}  // namespace moriv::test
