// The known_hosts rules: which entries count for a host, and how a confirmed key is added.
#include "ssh/known_hosts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ssh/encoding.hpp"
#include "ssh/servers.hpp"

namespace moriv::test {
namespace {

using ssh::HostKey;
using ssh::HostKeyStatus;

// Two real ed25519 keys (ssh-keygen output), and an RSA one.
const HostKey kA{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"};
// A line naming kB for the asked host is the mismatch case, since the table test below offers only
// kA.
const HostKey kB{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIFdlKD0ZJLNBLthb1cZgTwUAvTfPmuVMOuZxDhEpFrT9"};

// Builds one entry without a line end. Callers that join entries add the newline themselves, which
// lets the tests also cover a last line that has none.
std::string line(const std::string& hosts, const HostKey& k) { return hosts + " " + k.type + " " + k.base64; }

// Each row is a whole known_hosts text plus the host and port asked about, and the offered key is
// kA throughout. So the same entry gives Known when written with kA and Changed when written with
// kB, while an entry that does not match the host gives Unknown with either key.
TEST(KnownHosts, WhichEntriesCountForAHost) {
    // Fixed so the hashed rows are the same on each run. It is 20 characters long, the size of a
    // SHA-1 digest, which is the salt length OpenSSH uses for hashed names.
    const std::string salt = "0123456789abcdefghij";
    struct Case {
        const char* what;
        std::string file;
        std::string host;
        std::uint16_t port;
        HostKeyStatus want;
    };
    // The rows fix an order of precedence. A revoked entry for the offered key wins even over a
    // matching plain entry, then one matching entry is enough for Known, and Changed is left for a
    // host whose entries all hold other keys. For example, kB and then kA under "h" gives Known,
    // but kB alone gives Changed. A revoked line for a different key counts as no entry, so the
    // result is Unknown and not Changed.
    const std::vector<Case> cases{
        {"empty file", "", "h", 22, HostKeyStatus::Unknown},
        {"plain name", line("h", kA), "h", 22, HostKeyStatus::Known},
        {"plain name, other key", line("h", kB), "h", 22, HostKeyStatus::Changed},
        {"other host only", line("g", kB), "h", 22, HostKeyStatus::Unknown},
        {"plain name does not cover another port", line("h", kA), "h", 2222, HostKeyStatus::Unknown},
        {"bracketed with port", line("[h]:2222", kA), "h", 2222, HostKeyStatus::Known},
        {"bracketed, other port", line("[h]:2223", kB), "h", 2222, HostKeyStatus::Unknown},
        {"port 22 is the plain name", line("[h]:22", kA), "h", 22, HostKeyStatus::Unknown},
        {"one of a list", line("a,h,b", kA), "h", 22, HostKeyStatus::Known},
        {"names ignore case", line("Example.ORG", kA), "example.org", 22, HostKeyStatus::Known},
        {"wildcard", line("*.example.org", kA), "box.example.org", 22, HostKeyStatus::Known},
        {"question mark", line("box?", kA), "box1", 22, HostKeyStatus::Known},
        {"negation rules the line out", line("*.example.org,!bad.example.org", kB), "bad.example.org", 22,
         HostKeyStatus::Unknown},
        {"hashed name", line(ssh::hashed_host_name("h", salt), kA), "h", 22, HostKeyStatus::Known},
        {"hashed bracketed name", line(ssh::hashed_host_name("[h]:2222", salt), kB), "h", 2222, HostKeyStatus::Changed},
        {"hashed other name", line(ssh::hashed_host_name("g", salt), kB), "h", 22, HostKeyStatus::Unknown},
        {"same key, other type name", "h ssh-rsa " + kA.base64, "h", 22, HostKeyStatus::Changed},
        {"comment and blank lines", "# h ssh-ed25519 x\n\n  \n" + line("h", kA) + " user@box", "h", 22,
         HostKeyStatus::Known},
        {"CRLF line ends", line("h", kA) + "\r\n", "h", 22, HostKeyStatus::Known},
        {"one matching entry among others", line("h", kB) + "\n" + line("h", kA), "h", 22, HostKeyStatus::Known},
        {"revoked key", "@revoked " + line("h", kA), "h", 22, HostKeyStatus::Revoked},
        {"revoked beats known", line("h", kA) + "\n@revoked " + line("*", kA), "h", 22, HostKeyStatus::Revoked},
        {"another key revoked", "@revoked " + line("h", kB), "h", 22, HostKeyStatus::Unknown},
        {"certificate authorities are not host keys", "@cert-authority " + line("h", kB), "h", 22,
         HostKeyStatus::Unknown},
        {"damaged line", "h ssh-ed25519", "h", 22, HostKeyStatus::Unknown},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's
    // description names the one that failed.
    for (const auto& c : cases) EXPECT_EQ(ssh::check_host_key(c.file, c.host, c.port, kA), c.want) << c.what;
}

// Compares the fingerprint with what the ssh-keygen program prints for the same key, so the
// expected value does not come from the code under test.
TEST(KnownHosts, FingerprintIsOpenSshsSha256Form) {
    TempDir dir;
    auto key = make_key(dir / "k", "ed25519");
    auto pub = key.public_line();
    auto first = pub.find(' ');
    // Cuts the type and the base64 part out of "type base64 comment". With "ssh-ed25519 AAAA me",
    // first is 11 and the next space is at 16, so the second part starts at 12 and has 16 - 11 - 1
    // = 4 characters. Without a comment the search gives npos and substr stops at the end of the
    // string.
    HostKey k{pub.substr(0, first), pub.substr(first + 1, pub.find(' ', first + 1) - first - 1)};
    // ssh-keygen -l prints "256 SHA256:... comment (ED25519)".
    std::string listing;
    {
        // The digest is named explicitly so the listing does not depend on the tool's default.
        FILE* p = ::popen(("ssh-keygen -l -E sha256 -f " + key.path.string() + ".pub").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) listing += buf;
        ::pclose(p);
    }
    auto fp = ssh::fingerprint(k);
    EXPECT_TRUE(fp.starts_with("SHA256:")) << fp;
    // The spaces on both sides force a match of the whole field. A fingerprint that was cut short
    // or carried base64 padding would not be found.
    EXPECT_NE(listing.find(" " + fp + " "), std::string::npos) << listing << " vs " << fp;
    // Key text that does not decode gives an empty string instead of a fingerprint of partial
    // data.
    EXPECT_EQ(ssh::fingerprint(HostKey{"ssh-ed25519", "not base64!"}), "");
}

// Only a file that does not exist may count as empty. Other read failures have to surface, because
// treating them as empty would turn a changed or revoked key into an unknown one.
TEST(KnownHosts, MissingFileHasNoEntriesButAnUnreadableOneIsAnError) {
    TempDir dir;
    EXPECT_EQ(ssh::check_known_hosts_file(dir / "none", "h", 22, kA), HostKeyStatus::Unknown);
    fs::create_directories(dir / "as_dir");
    auto r = ssh::check_known_hosts_file(dir / "as_dir", "h", 22, kA);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot read " + (dir / "as_dir").string() + ": Is a directory (os error 21)");
    write_file(dir / "file", "x");
    // The parent here is a regular file, so the system reports "Not a directory" and not "No such
    // file". That must not be taken for a missing file.
    auto below_file = ssh::check_known_hosts_file(dir / "file" / "known_hosts", "h", 22, kA);
    ASSERT_FALSE(below_file);
    EXPECT_NE(below_file.error().find("Not a directory (os error 20)"), std::string::npos) << below_file.error();
}

TEST(KnownHosts, TheKeyTypesKnownForAHostAreOfferedFirst) {
    const HostKey rsa{"ssh-rsa", "AAAAB3NzaC1yc2EAAAADAQABAAABAQ"};
    const HostKey ecdsa{"ecdsa-sha2-nistp256", "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTY"};
    // Holds one distractor for each rule: another host, a repeated type, and a revoked key. Only
    // the ssh-rsa and ecdsa entries for port 2222 may come through, each type once and in file
    // order.
    const std::string text = line("other", kA) + "\n" + line("[h]:2222", rsa) + "\n" + line("[h]:2222", ecdsa) + "\n" +
                             line("[h]:2222", rsa) + "\n@revoked " + line("[h]:2222", kB) + "\n";
    EXPECT_EQ(ssh::known_key_types(text, "h", 2222), (std::vector<std::string>{"ssh-rsa", "ecdsa-sha2-nistp256"}));
    EXPECT_EQ(ssh::known_key_types(text, "h", 22), std::vector<std::string>{});
    const std::string rest =
        "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,sk-ssh-ed25519@openssh.com,"
        "sk-ecdsa-sha2-nistp256@openssh.com";
    // The known types move to the front in the preference list's own order, not the caller's, so
    // ecdsa precedes RSA although it was passed second. The key type ssh-rsa becomes the two SHA-2
    // signature names, since one RSA key can sign with either.
    EXPECT_EQ(ssh::host_key_preference({"ssh-rsa", "ecdsa-sha2-nistp256"}),
              "ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256," + rest);
    EXPECT_EQ(ssh::host_key_preference({}), "") << "no known type: the library's defaults";
    EXPECT_EQ(ssh::host_key_preference({"ssh-dss"}), "") << "a type the library does not offer changes nothing";
}

// Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never reaches
// an end, so a plain read of either would hang the caller.
TEST(KnownHosts, AFifoOrADeviceIsNeverWaitedOnNorReplaced) {
    TempDir dir;
    fs::create_directories(dir / ".ssh");
    const auto fifo = dir / ".ssh" / "known_hosts";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string why = "cannot read " + fifo.string() + ": not a regular file";
    EXPECT_EQ(ssh::check_known_hosts_file(fifo, "h", 22, kA).error(), why);
    // Adding fails with the same read error, so nothing has been written by then.
    EXPECT_EQ(ssh::add_known_host(fifo, "h", 22, kA).error(), why);
    EXPECT_TRUE(fs::is_fifo(fifo)) << "left as it was";
    const auto zeros = dir / "zeros";
    // The device is reached through a link, so the file type has to be that of the link's target.
    fs::create_symlink("/dev/zero", zeros);
    EXPECT_EQ(ssh::read_known_hosts(zeros).error(), "cannot read " + zeros.string() + ": not a regular file");
}

TEST(KnownHosts, AddingWritesAHashedLineAndKeepsTheRest) {
    TempDir dir;
    // The .ssh folder does not exist yet, so adding has to create both the folder and the file
    // with private modes.
    auto file = dir / ".ssh" / "known_hosts";
    auto added = ssh::add_known_host(file, "Box.example", 2222, kA);
    ASSERT_TRUE(added) << added.error();
    struct stat st{};
    ASSERT_EQ(::stat((dir / ".ssh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto text = read_file(file);
    EXPECT_TRUE(text.starts_with("|1|")) << text;
    EXPECT_EQ(text.find("Box.example"), std::string::npos) << "the host name is stored hashed only";
    // Added as "Box.example" and asked for as "box.example". A hash cannot be compared without
    // regard to case, so the name must be folded before it is hashed.
    EXPECT_EQ(ssh::check_host_key(text, "box.example", 2222, kA), HostKeyStatus::Known);
    EXPECT_EQ(ssh::check_host_key(text, "box.example", 22, kA), HostKeyStatus::Unknown);

    // An existing file without a final newline keeps its lines and its mode.
    write_file(file, line("other", kB), fs::perms(0644));
    ASSERT_TRUE(ssh::add_known_host(file, "h", 22, kA));
    text = read_file(file);
    // The old text had no final newline, so one has to be put in before the new entry. Otherwise
    // both entries would run together into one line and the old one would be damaged.
    EXPECT_TRUE(text.starts_with(line("other", kB) + "\n|1|")) << text;
    EXPECT_EQ(ssh::check_host_key(text, "other", 22, kB), HostKeyStatus::Known);
    EXPECT_EQ(ssh::check_host_key(text, "h", 22, kA), HostKeyStatus::Known);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // No temporary file is left beside it.
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir / ".ssh")) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

// Replacing the path itself would turn the link into a separate file and leave the target empty.
// The two checks after the add cover both halves of that.
TEST(KnownHosts, AddingThroughASymbolicLinkWritesTheFileItNames) {
    TempDir dir;
    write_file(dir / "real_known_hosts", "");
    fs::create_directories(dir / ".ssh");
    fs::create_symlink(dir / "real_known_hosts", dir / ".ssh" / "known_hosts");
    ASSERT_TRUE(ssh::add_known_host(dir / ".ssh" / "known_hosts", "h", 22, kA));
    EXPECT_TRUE(fs::is_symlink(dir / ".ssh" / "known_hosts"));
    EXPECT_EQ(ssh::check_host_key(read_file(dir / "real_known_hosts"), "h", 22, kA), HostKeyStatus::Known);
}

}  // namespace
}  // namespace moriv::test
