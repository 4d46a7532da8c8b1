// The key browser's listing: private keys of ~/.ssh by path and kind, never their text.
#include <sys/stat.h>

#include "ssh/key_files.hpp"
#include "ssh/support.hpp"

namespace moriv::test {
namespace {

class KeyFiles : public SshTest {};

TEST(KeyFileKind, ByHeader) {
    struct Case {
        const char* head;
        std::optional<std::string> kind;
    };
    for (const Case& c : {
             Case{"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl", "openssh"},
             Case{"-----BEGIN RSA PRIVATE KEY-----\n", "rsa"},
             Case{"-----BEGIN EC PRIVATE KEY-----\n", "ec"},
             Case{"-----BEGIN DSA PRIVATE KEY-----\n", "dsa"},
             Case{"-----BEGIN PRIVATE KEY-----\n", "pkcs8"},
             Case{"-----BEGIN ENCRYPTED PRIVATE KEY-----\n", "pkcs8-encrypted"},
             Case{"\xEF\xBB\xBF\r\n  -----BEGIN OPENSSH PRIVATE KEY-----", "openssh"},
             Case{"-----BEGIN PUBLIC KEY-----\n", std::nullopt},
             Case{"-----BEGIN CERTIFICATE-----\n", std::nullopt},
             Case{"-----BEGIN SOMETHING PRIVATE KEY-----", std::nullopt},
             Case{"ssh-ed25519 AAAAC3Nz moriv-test", std::nullopt},
             Case{"# -----BEGIN RSA PRIVATE KEY-----", std::nullopt},
             Case{"-----BEGIN RSA PRIVATE KE", std::nullopt},
             Case{"", std::nullopt},
         })
        EXPECT_EQ(private_key_kind(c.head), c.kind) << c.head;
}

TEST_F(KeyFiles, ListsPrivateKeysOnlyByPathAndKind) {
    const fs::path dot = home / ".ssh";
    make_key(dot / "id_ed25519", "ed25519");
    make_key(dot / "locked_ed25519", "ed25519", "a passphrase");
    ASSERT_EQ(
        run({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", (dot / "id_rsa").string()}),
        0);
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ecdsa", "-m", "PKCS8", "-N", "", "-f", (dot / "deploy_key").string()}),
              0);
    // Names that are never keys, even holding key text; a folder and a FIFO by a key's name.
    const std::string key_text = read_file(dot / "id_ed25519");
    for (const char* name : {"known_hosts", "known_hosts.old", "config", "authorized_keys", "environment", "copy.pub"})
        write_file(dot / name, key_text);
    write_file(dot / "notes.txt", "remember the server\n");
    write_file(dot / "empty", "");
    fs::create_directories(dot / "id_folder");
    ASSERT_EQ(::mkfifo((dot / "id_pipe").c_str(), 0600), 0);
    fs::create_symlink(dot / "id_ed25519", dot / "linked");

    const Json got = ok("ssh_list_key_files");
    const Json want = Json::array({
        {{"path", (dot / "deploy_key").string()}, {"kind", "pkcs8"}},
        {{"path", (dot / "id_ed25519").string()}, {"kind", "openssh"}},
        {{"path", (dot / "id_rsa").string()}, {"kind", "rsa"}},
        {{"path", (dot / "linked").string()}, {"kind", "openssh"}},
        {{"path", (dot / "locked_ed25519").string()}, {"kind", "openssh"}},
    });
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.dump().find("PRIVATE"), std::string::npos) << "no key text in the answer";
}

TEST_F(KeyFiles, NoFolderOrNoHomeIsAnEmptyList) {
    EXPECT_EQ(ok("ssh_list_key_files"), Json::array()) << "no .ssh folder";
    write_file(home / ".ssh", "a file where the folder should be");
    EXPECT_EQ(ok("ssh_list_key_files"), Json::array());
    EXPECT_TRUE(list_key_files((home / "missing").string()).empty());
}

}  // namespace
}  // namespace moriv::test
