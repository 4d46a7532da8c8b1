// Minisign verification with keys and signatures made here: both signature forms, and each way a
// signature can fail to vouch for a file.
#include <gtest/gtest.h>

#include "updater/minisign.hpp"
#include "updater/test_signer.hpp"

namespace moriv::updater {
namespace {

using test::TestSigner;

// A view and not a copy, so the string must outlive the span.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The signature file with its trusted comment replaced, global signature left as it was.
std::string swap_comment(const std::string& sig_b64, const std::string& comment) {
    std::string file = TestSigner::unb64(sig_b64);
    // The search text is 18 characters long, so this lands on the comment's first character. Its
    // leading newline keeps it from matching inside "untrusted comment: " on the first line.
    auto start = file.find("\ntrusted comment: ") + 18;
    auto end = file.find('\n', start);
    return TestSigner::b64(file.replace(start, end - start, comment));
}

TEST(Minisign, AcceptsBothFormsAndTheKeyFileAsText) {
    TestSigner signer;
    const std::string data = "the new program\n";
    auto key = parse_public_key(signer.pubkey());
    ASSERT_TRUE(key) << key.error();
    // True signs a digest of the data, false the data itself; one key must verify both.
    for (bool prehash : {true, false}) {
        auto ok = verify_signature(*key, signer.sign(data, prehash), as_bytes(data));
        EXPECT_TRUE(ok) << prehash << ": " << ok.error();
    }
    // The key and the signature also as the plain file texts.
    auto text_key = parse_public_key(TestSigner::unb64(signer.pubkey()));
    ASSERT_TRUE(text_key);
    EXPECT_TRUE(verify_signature(*text_key, TestSigner::unb64(signer.sign(data)), as_bytes(data)));
}

TEST(Minisign, RefusesWhatDoesNotVouchForTheFile) {
    TestSigner signer, other;
    const std::string data(100000, 'x');
    auto key = *parse_public_key(signer.pubkey());
    // Another key made with the same key id: only the signature check can tell them apart.
    std::string other_file = TestSigner::unb64(other.sign(data));
    auto own_id = TestSigner::unb64(signer.pubkey());
    // The second line of the key file, decoded: two letters, the eight-byte key id and the key.
    const std::string own_key_line = TestSigner::unb64(own_id.substr(own_id.find('\n') + 1));
    // Bounds of the signature file's second line, without its line end.
    const std::size_t l1 = other_file.find('\n') + 1, l2 = other_file.find('\n', l1);
    std::string raw = TestSigner::unb64(other_file.substr(l1, l2 - l1));
    // Key and signature both carry the id at bytes 2 to 9, so the same range serves for both. The
    // signature bytes after it stay those of the other key.
    raw.replace(2, 8, own_key_line.substr(2, 8));
    other_file.replace(l1, l2 - l1, TestSigner::b64(raw));

    std::string tampered = data;
    // One byte in the middle, with the length unchanged, so only the content can give it away.
    tampered[50000] = 'y';
    const struct {
        const char* name;
        std::string signature;
        std::string file;
        const char* error;
    } cases[] = {
        {"another key", other.sign(data), data, "signature: made with another key than the configured one"},
        {"another key, same id", TestSigner::b64(other_file), data, "signature: the file does not match its signature"},
        {"tampered file", signer.sign(data), tampered, "signature: the file does not match its signature"},
        {"tampered file, legacy form", signer.sign(data, false), tampered,
         "signature: the file does not match its signature"},
        {"shorter file", signer.sign(data), data.substr(1), "signature: the file does not match its signature"},
        {"tampered trusted comment", swap_comment(signer.sign(data), "timestamp:1\tfile:evil"), data,
         "signature: the trusted comment does not match its signature"},
        {"not a signature", TestSigner::b64("hello"), data, "signature: not a minisign signature file"},
        {"not base64", "!!!", data, "signature is neither minisign text nor base64: invalid base64"},
    };
    // The full error text is compared so that each case is known to fail at its own check and not
    // at an earlier one.
    for (const auto& c : cases) {
        auto r = verify_signature(key, c.signature, as_bytes(c.file));
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(Minisign, RefusesMalformedKeys) {
    // The last one has the shape of a key file, but its key line decodes to 3 bytes where 42 are
    // needed: 2 letters, 8 of id and 32 of key.
    for (const std::string& bad :
         {std::string(""), std::string("abc"), TestSigner::b64("untrusted comment: x\nAAAA\n")})
        EXPECT_FALSE(parse_public_key(bad)) << bad;
}

}  // namespace
}  // namespace moriv::updater
