// The credential commands against a real Secret Service (gnome-keyring on a private bus).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "credentials/commands.hpp"
#include "keyring.hpp"
#include "lib/command.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"

using namespace moriv;

namespace {

// One keyring serves all tests in this program, so each test deletes the entries it wrote.
moriv::test::PrivateKeyring* keyring = nullptr;

// Makes the keyring before the first test and removes it after the last, not during static
// initialisation.
class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override { keyring = new moriv::test::PrivateKeyring(); }
    void TearDown() override {
        delete keyring;
        keyring = nullptr;
    }
};
// Runs before main, in time for the test run. GoogleTest owns the environment and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

class Credentials : public ::testing::Test, public test::CommandHarness<> {
protected:
    void SetUp() override { declare(register_credential_commands); }
    // An entry that does not exist reads as null, not as an error.
    Json read(const std::string& name) { return ok("credential_read", {{"name", name}}); }
};

TEST_F(Credentials, WriteReadReplaceDelete) {
    EXPECT_EQ(read("supabase_sb-127-auth-token"), nullptr);
    // A session is JSON of a few kilobytes; any text survives unchanged.
    std::string session = R"({"access_token":"a.b.c","user":{"email":"ann@example.com","name":"Анна ✓"}})"
                          "\n\t";
    // Together with the line break, tab and non-ASCII name above, this checks both length and
    // exact bytes.
    session += std::string(20000, 'x');
    EXPECT_EQ(ok("credential_write", {{"name", "supabase_sb-127-auth-token"}, {"value", session}}), nullptr);
    EXPECT_EQ(read("supabase_sb-127-auth-token"), session);

    // This name begins with the whole of the other one. Replacing or deleting the shorter must
    // leave it alone, so a lookup by prefix would fail here.
    ok("credential_write", {{"name", "supabase_sb-127-auth-token-code-verifier"}, {"value", "verifier"}});
    ok("credential_write", {{"name", "supabase_sb-127-auth-token"}, {"value", "second"}});
    EXPECT_EQ(read("supabase_sb-127-auth-token"), "second");
    EXPECT_EQ(read("supabase_sb-127-auth-token-code-verifier"), "verifier");

    EXPECT_EQ(ok("credential_delete", {{"name", "supabase_sb-127-auth-token"}}), nullptr);
    EXPECT_EQ(read("supabase_sb-127-auth-token"), nullptr);
    EXPECT_EQ(read("supabase_sb-127-auth-token-code-verifier"), "verifier");
    // Deleting what is not there is no failure: sign-out may run twice.
    EXPECT_EQ(ok("credential_delete", {{"name", "supabase_sb-127-auth-token"}}), nullptr);
    ok("credential_delete", {{"name", "supabase_sb-127-auth-token-code-verifier"}});
}

// The prefix alone is not enough: something must follow it, and spaces, control characters and
// overlong names are refused too. The explicit length 11 keeps the zero byte, as 9 characters of
// prefix, the zero and "x" make 11; without it the string would end at the prefix.
TEST_F(Credentials, NamesOutsideThePrefixAreRefused) {
    const std::string refused = "Credential name not allowed: it must begin with \"supabase_\"";
    const std::vector<std::string> names = {"",
                                            "supabase_",
                                            "supabase",
                                            "login",
                                            "SUPABASE_x",
                                            " supabase_x",
                                            "supabase_a b",
                                            "supabase_x\n",
                                            "supabase_\x01",
                                            std::string("supabase_\0x", 11),
                                            "supabase_" + std::string(300, 'a')};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(err("credential_write", {{"name", name}, {"value", "v"}}), refused);
        EXPECT_EQ(err("credential_read", {{"name", name}}), refused);
        EXPECT_EQ(err("credential_delete", {{"name", name}}), refused);
    }
    // The refused writes stored nothing under the nearest allowed names either.
    EXPECT_EQ(read("supabase_x"), nullptr);
    // The name is allowed here, so the size is what fails: 300 * 1024 is 307200 bytes.
    EXPECT_EQ(err("credential_write", {{"name", "supabase_big"}, {"value", std::string(300 * 1024, 'v')}}),
              "Credential too large");
    // Nothing is stored, not even a shortened value.
    EXPECT_EQ(read("supabase_big"), nullptr);
}

TEST_F(Credentials, WithoutASecretServiceEveryCallFailsQuietlyAndNothingHangs) {
    // Written while the service still runs, so that the end of the test can show the entry
    // outlived the failed calls.
    ok("credential_write", {{"name", "supabase_kept"}, {"value", "VALUE-NEVER-LOGGED"}});
    keyring->stop_keyring();
    {
        moriv::test::LogCapture logs;
        // Lets the lowest level through, so a value logged at trace would be seen as well.
        spdlog::default_logger()->set_level(spdlog::level::trace);
        for (const char* cmd : {"credential_read", "credential_write", "credential_delete"}) {
            SCOPED_TRACE(cmd);
            // The value is passed to all three commands, though only the write needs it, so each
            // has the chance to leak it into its error or the log.
            auto e = err(cmd, {{"name", "supabase_kept"}, {"value", "VALUE-NEVER-LOGGED"}});
            EXPECT_NE(e.find("Secret Service"), std::string::npos) << e;
            EXPECT_EQ(e.find("VALUE-NEVER-LOGGED"), std::string::npos);
        }
        EXPECT_FALSE(logs.has("VALUE-NEVER-LOGGED"));
    }
    keyring->start_keyring();
    // The entry survived the restart, and the failed delete was not carried out later.
    EXPECT_EQ(read("supabase_kept"), "VALUE-NEVER-LOGGED");
    ok("credential_delete", {{"name", "supabase_kept"}});
}

TEST_F(Credentials, ALockedKeyringIsAnErrorNotAPrompt) {
    ok("credential_write", {{"name", "supabase_locked"}, {"value", "v"}});
    GError* error = nullptr;
    // The collections are loaded along with the service, as the default one is looked up next.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* login =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(login, nullptr);
    GList* objects = g_list_append(nullptr, login);
    // The result is the number of objects locked, so 1 means the login keyring really is locked.
    ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
    // Frees only the list's nodes; the collection in it is released separately.
    g_list_free(objects);
    g_object_unref(login);
    g_object_unref(service);

    EXPECT_EQ(err("credential_write", {{"name", "supabase_locked"}, {"value", "w"}}), "The keyring is locked");
    auto e = err("credential_read", {{"name", "supabase_locked"}});
    EXPECT_EQ(e, "The keyring is locked");

    // Unlocking needs the password: a fresh daemon unlocks the login keyring again.
    keyring->stop_keyring();
    keyring->start_keyring();
    // Still "v": the write of "w" was refused, not held back until the unlock.
    EXPECT_EQ(read("supabase_locked"), "v");
    ok("credential_delete", {{"name", "supabase_locked"}});
}

}  // namespace
