/*
 * Runs the real asset generator, named by EMBED_ASSETS_TOOL, as a separate process on a temporary
 * folder and checks the C++ source it writes. The text goes through parse(), which recovers keys,
 * compressed bytes and script digests with regular expressions, and the bytes are then inflated
 * and compared with the input files. The patterns follow the generator's exact layout, so a change
 * in how it formats its output needs a matching change here.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "shell/assets/asset_table.hpp"

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test and deletes it with everything in it when the test ends, also
// when an ASSERT returns early.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "embed-assets-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer of a
        // named string.
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the generator reads them.
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a program with arguments, no shell; its exit status.
int run(std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        // The pointers borrow from args, which lives until exec replaces the process; execvp needs
        // the null pointer at the end of the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied buffers.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal has no exit status and gives -1, which no caller can take for
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Computes the expected digest independently of the generator, in the quoted form of a
// Content-Security-Policy hash source.
std::string sha256_source(const std::string& bytes) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    // The 32 hash bytes encode to 44 characters and a terminating zero, 45 in all, so 64 is
    // enough.
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, md, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Reads back the C string literals of the generated source (printable characters and
// three-digit octal escapes, as the generator writes them).
std::string unescape(std::string_view lit) {
    std::string out;
    for (std::size_t i = 0; i < lit.size(); ++i) {
        if (lit[i] == '\\') {
            // For \101 the digits 101 are octal for 65, the letter A. Moving on by three lands on
            // the last digit, and the loop's own step passes it.
            out += static_cast<char>(std::stoi(std::string(lit.substr(i + 1, 3)), nullptr, 8));
            i += 3;
        } else {
            out += lit[i];
        }
    }
    return out;
}

struct Generated {
    std::vector<std::string> keys;                             // table order
    std::map<std::string, std::string> data;                   // key -> compressed bytes
    std::vector<std::pair<std::string, std::string>> digests;  // (source, key comment)
    std::string text;
};

// Reads the arrays first, because the table entries refer to them by name, then the entries, then
// the digests.
Generated parse(const std::string& text) {
    Generated g;
    g.text = text;
    std::map<std::string, std::string> arrays;
    // An array is one or more indented string literals on lines of their own, the last followed by
    // the semicolon.
    std::regex array_re(R"re(const unsigned char (k_data_\d+)\[\] =\n((?:    "[^\n]*"\n?)+);)re");
    // Inside a literal, a quote or backslash can appear only as an octal escape, so the first bare
    // quote ends the piece.
    std::regex piece_re(R"re("((?:[^"\\]|\\[0-7]{3})*)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), array_re), end; it != end; ++it) {
        std::string body = (*it)[2], bytes;
        for (std::sregex_iterator p(body.begin(), body.end(), piece_re); p != end; ++p)
            bytes += unescape((*p)[1].str());
        arrays[(*it)[1]] = bytes;
    }
    // The minus one leaves out the zero that the compiler adds to a string literal.
    std::regex entry_re(R"re(\{"((?:[^"\\]|\\[0-7]{3})*)", (k_data_\d+), sizeof (k_data_\d+) - 1\})re");
    for (std::sregex_iterator it(text.begin(), text.end(), entry_re), end; it != end; ++it) {
        std::string key = unescape((*it)[1].str());
        // The pointer and the length must name the same array, or the entry would have another
        // file's size.
        EXPECT_EQ((*it)[2], (*it)[3]);
        g.keys.push_back(key);
        g.data[key] = arrays.at((*it)[2]);
    }
    // Collects script digests only; the comment after each one names the file it belongs to.
    std::regex digest_re(R"re(\{DigestKind::Script, "([^"]*)"\},  // ([^\n]*))re");
    for (std::sregex_iterator it(text.begin(), text.end(), digest_re), end; it != end; ++it)
        g.digests.emplace_back((*it)[1], (*it)[2]);
    return g;
}

}  // namespace

TEST(EmbedAssets, GeneratesTheTableOfAFolder) {
    TempDir dir;
    fs::path dist = dir.path / "dist";
    std::string binary;
    // Every byte value once, then a long run of zeros, so that nothing in the path may treat the
    // content as text.
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    binary += std::string(10'000, '\0');
    const std::map<std::string, std::string> files = {
        {"/index.html", "<!doctype html><style nonce=\"__STYLE_NONCE__\"></style>"},
        {"/splash.html", "<!DOCTYPE html>splash"},
        {"/assets/B-upper.js", "export const b = \"?\\\\\";\n"},
        {"/assets/a-lower.js", "export const a = 1;"},
        {"/assets/c-lower.js", ""},
        {"/assets/c-lower.js.map", "{\"version\":3}"},
        {"/assets/font.woff2", binary},
        {"/assets/deep/nested/dir/note.txt", "nested"},
        {"/assets/we\"ird name?.txt", "escaped key"},
    };
    // The leading slash is cut because joining a path with an absolute one would drop dist and
    // write to the root.
    for (const auto& [key, bytes] : files) write(dist / key.substr(1), bytes);

    // The generated folder does not exist yet, so the generator has to create it.
    fs::path out = dir.path / "generated" / "embedded_assets.cpp";
    ASSERT_EQ(run({EMBED_ASSETS_TOOL, dist.string(), out.string()}), 0);
    Generated g = parse(slurp(out));

    // Every file, in byte order of its key, inflating to its exact bytes.
    std::vector<std::string> expected_keys;
    for (const auto& [key, bytes] : files) expected_keys.push_back(key);
    // In byte order capitals come before small letters, so /assets/B-upper.js precedes
    // /assets/a-lower.js here, while the digest list below has them the other way round.
    std::sort(expected_keys.begin(), expected_keys.end());
    EXPECT_EQ(g.keys, expected_keys);
    for (const auto& [key, bytes] : files) {
        SCOPED_TRACE(key);
        const std::string& packed = g.data.at(key);
        auto inflated = moriv::assets::inflate({reinterpret_cast<const unsigned char*>(packed.data()), packed.size()});
        ASSERT_TRUE(inflated);
        EXPECT_EQ(*inflated, bytes);
    }

    // One digest per script, ordered by path without regard to case; source maps are not scripts.
    std::vector<std::pair<std::string, std::string>> expected_digests;
    for (auto key : {"/assets/a-lower.js", "/assets/B-upper.js", "/assets/c-lower.js"})
        expected_digests.emplace_back(sha256_source(files.at(key)), key);
    EXPECT_EQ(g.digests, expected_digests);
    EXPECT_EQ(g.digests[0].first.size(), 53u);  // "'sha256-" + 44 base64 characters + "'"

    // Both pages have a list of their own, and it is empty. parse() does not collect these lists,
    // so the raw text is searched.
    EXPECT_NE(g.text.find("{\"/index.html\", {}}"), std::string::npos);
    EXPECT_NE(g.text.find("{\"/splash.html\", {}}"), std::string::npos);

    // Running again over the same folder leaves the file as it is.
    auto before = fs::last_write_time(out);
    std::string text = g.text;
    ASSERT_EQ(run({EMBED_ASSETS_TOOL, dist.string(), out.string()}), 0);
    EXPECT_EQ(slurp(out), text);
    // Equal text could also come from rewriting the file; the unchanged time shows that it was not
    // written again.
    EXPECT_EQ(fs::last_write_time(out), before);

    // The source is valid C++ against our own header.
    fs::path src = fs::path(__FILE__).parent_path().parent_path().parent_path() / "src";
    // Compiles only where the source tree is still at the path this test was built from; otherwise
    // the check is skipped.
    if (fs::exists(src / "shell/assets/assets.hpp")) {
        EXPECT_EQ(run({"c++", "-std=c++23", "-fsyntax-only", "-I" + src.string(), out.string()}), 0);
    }
}

// An empty folder is valid input and gives a source with no entries, while a missing folder is an
// error.
TEST(EmbedAssets, EmptyFolderAndMissingFolder) {
    TempDir dir;
    fs::create_directories(dir.path / "dist");
    fs::path out = dir.path / "out.cpp";
    ASSERT_EQ(run({EMBED_ASSETS_TOOL, (dir.path / "dist").string(), out.string()}), 0);
    Generated g = parse(slurp(out));
    EXPECT_TRUE(g.keys.empty());
    EXPECT_TRUE(g.digests.empty());

    EXPECT_NE(run({EMBED_ASSETS_TOOL, (dir.path / "absent").string(), (dir.path / "x.cpp").string()}), 0);
    // A failed run must not leave an output file that a later build step could pick up.
    EXPECT_FALSE(fs::exists(dir.path / "x.cpp"));
    // Without its two paths the tool must fail as well.
    EXPECT_NE(run({EMBED_ASSETS_TOOL}), 0);
}
