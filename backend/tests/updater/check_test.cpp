// The check and the download against a loopback HTTPS server whose CA is made by the test:
// the request as sent, the answers that mean "no update", the failures and their texts, and
// progress with and without a length.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/package_version.hpp"
#include "support/temp_dir.hpp"
#include "updater/fake_update_server.hpp"
#include "updater/test_signer.hpp"
#include "updater/updater.hpp"

namespace moriv::updater {
namespace {

using test::FakeUpdateServer;
using test::Reply;
using test::TempDir;
using test::TestCa;
using test::TestSigner;

// Shared by the server's route and the configured endpoint, which have to agree for a request to
// be answered.
constexpr const char* kPath = "/api/workspace/update";

class UpdateServerTest : public ::testing::Test {
protected:
    // The order of these members matters: the CA is made inside dir and the server is built with
    // the CA. Members are initialised in this order and destroyed in reverse.
    TempDir dir;
    TestCa ca = TestCa::make(dir.path());
    FakeUpdateServer server{ca};
    TestSigner signer;

    // Builds a new Config on each call, so a test may change its copy without touching the next
    // one.
    Config config() const {
        Config c;
        // The doubled braces are placeholders that check fills in; with the values below the
        // server sees target=linux and current_version=0.5.7.
        c.endpoint = server.url(kPath) + "?target={{target}}&current_version={{current_version}}";
        c.pubkey = signer.pubkey();
        c.current_version = "0.5.7";
        c.arch = "x86_64";
        // The loop goes over pointers so that the limits inside c are changed, not copies of them.
        for (HttpLimits* l : {&c.check_limits, &c.download_limits}) {
            l->ca_file = ca.ca_file.string();
            l->connect_timeout = std::chrono::seconds(5);
            // Generous: a loaded machine must not turn a refusal into a stall.
            l->stall_timeout = std::chrono::seconds(8);
            l->total_timeout = std::chrono::seconds(20);
        }
        // 1 << 20 is 1048576, the number that the size errors below quote.
        c.check_limits.max_body = 1u << 20;
        c.download_limits.max_body = 64u << 20;
        return c;
    }

    // A manifest offering `version` whose linux entry downloads `file` from the server.
    void offer(const std::string& version, const std::string& file, const std::string& signature) {
        // The signature is passed in and not computed from the file, so that a test can offer one
        // that does not fit. The platform key has to match the system and the arch set in
        // config().
        Json m = {
            {"version", version},
            {"notes", "Better"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", server.url("/moriv.AppImage")}, {"signature", signature}}}}}};
        // A route set again takes the place of the earlier one; tests call offer first and then
        // replace the file's reply.
        server.route(kPath, Reply{200, m.dump(), {{"Content-Type", "application/json"}}});
        server.route("/moriv.AppImage", Reply{200, file});
    }
};

TEST_F(UpdateServerTest, SendsTheRequestAndReadsAnUpdate) {
    offer("0.6.0", "new", signer.sign("new"));
    auto r = check(config());
    ASSERT_TRUE(r) << r.error();
    // Two levels of result: r says whether the check worked at all, *r whether it found an update.
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->version, "0.6.0");
    EXPECT_EQ((*r)->body, "Better");
    EXPECT_EQ((*r)->date, "2026-12-01T10:00:00Z");
    auto seen = server.requests();
    // The check must get by with a single request.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, std::string(kPath) + "?target=linux&current_version=0.5.7");
    EXPECT_EQ(seen[0].headers["accept"], "application/json");
    // The program's one version, as the page and the log give it.
    EXPECT_EQ(seen[0].headers["user-agent"], "moriv-updater/" + moriv::test::package_version());
}

TEST_F(UpdateServerTest, AnswersThatMeanNoUpdateOrFail) {
    // A version equal to or below the current 0.5.7 is no error and no update, so a downgrade is
    // not offered. Except for the last case, the manifests name url and signature at the top level
    // instead of under platforms.
    const struct {
        const char* name;
        Reply reply;
        std::optional<std::string> error;  // none: "no update"
    } cases[] = {
        {"204", Reply{204, ""}, {}},
        {"equal version", Reply{200, R"({"version": "0.5.7", "url": "https://x.test/a", "signature": "s"})"}, {}},
        {"older version", Reply{200, R"({"version": "0.4.0", "url": "https://x.test/a", "signature": "s"})"}, {}},
        {"404", Reply{404, "{}"}, "Could not fetch a valid release JSON from the remote"},
        {"500", Reply{500, "oops"}, "Could not fetch a valid release JSON from the remote"},
        {"301 without a place", Reply{301, ""}, "Could not fetch a valid release JSON from the remote"},
        {"bad body", Reply{200, "<html>busy</html>"}, "failed to deserialize update response: the body is not JSON"},
        {"bad pub_date",
         Reply{200, R"({"version": "0.6.0", "pub_date": "soon", "url": "https://x.test/a", "signature": "s"})"},
         "invalid value for `pub_date`: soon"},
        {"missing platform",
         Reply{
             200,
             R"({"version": "0.6.0", "platforms": {"windows-x86_64": {"url": "https://x.test/a", "signature": "s"}}})"},
         "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
    };
    for (const auto& c : cases) {
        server.route(kPath, c.reply);
        auto r = check(config());
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            // The check succeeded, but the optional inside is empty.
            EXPECT_FALSE(*r) << c.name;
        }
    }
}

TEST_F(UpdateServerTest, TransportFailuresAreBoundedAndSayWhy) {
    const struct {
        const char* name;
        Reply reply;
        // A null entry makes an empty function, which is tested before the call; the others change
        // one setting of that case's configuration.
        std::function<void(Config&)> adjust;
        // Just a fixed part of the message is compared, because several cases go on with a reason
        // that the test leaves open.
        const char* contains;
    } cases[] = {
        {"a 50 MB manifest", Reply{200, std::string(50u << 20, ' ')}, nullptr, "larger than the 1048576 bytes allowed"},
        {"a server that never answers", Reply{200, "", {}, Reply::Kind::Silent}, nullptr, "update check failed: "},
        {"a redirect to http", Reply{302, "", {{"Location", "http://127.0.0.1:9/update"}}}, nullptr,
         "update check failed: "},
        {"a certificate no one vouches for", Reply{200, "{}"}, [](Config& c) { c.check_limits.ca_file.reset(); },
         "update check failed: "},
        {"an http endpoint", Reply{200, "{}"}, [](Config& c) { c.endpoint = "http://127.0.0.1:9/update"; },
         "the update endpoint is not https: http://127.0.0.1:9/update"},
    };
    for (const auto& c : cases) {
        server.route(kPath, c.reply);
        // Made anew for each case, so that removing the CA file or changing the endpoint does not
        // carry over to the next.
        Config cfg = config();
        if (c.adjust) c.adjust(cfg);
        const auto start = std::chrono::steady_clock::now();
        auto r = check(cfg);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().find(c.contains), std::string::npos) << c.name << ": " << r.error();
        // Bounded by the configured limits, not by the server.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25)) << c.name;
    }
}

TEST_F(UpdateServerTest, HostileManifestsFailTheCheck) {
    // The url is not contacted, since a check reads the manifest alone; it makes the manifest
    // complete, so that nothing but depth or size is left to refuse.
    const std::string entry = R"("url": "https://127.0.0.1:1/m", "signature": "c2ln")";
    // 120000 bytes, far below the 1048576 allowed, so the depth rule has to refuse it and not the
    // size rule.
    const std::string arrays = std::string(60000, '[') + std::string(60000, ']');
    std::string objects;
    // Each level adds five bytes, so with the innermost 1 and the closing braces the text is
    // 120000 + 1 + 24000 = 144001 bytes, again below the size limit.
    for (int i = 0; i < 24000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(24000, '}');
    const std::string deep = "failed to deserialize update response: the manifest is nested more than 32 levels deep";
    // The depth rule holds wherever the nesting sits, and also for version 0.5.7, which would
    // otherwise mean no update. With NoLength no size is announced, so the limit has to act on the
    // bytes as they arrive.
    const struct {
        const char* name;
        Reply reply;
        std::string error;
    } cases[] = {
        {"arrays 60,000 deep", Reply{200, R"({"version": "0.6.0", )" + entry + R"(, "extra": )" + arrays + "}"}, deep},
        {"objects 24,000 deep", Reply{200, R"({"version": "0.5.7", "extra": )" + objects + "}"}, deep},
        {"deep notes", Reply{200, R"({"version": "0.6.0", )" + entry + R"(, "notes": )" + arrays + "}"}, deep},
        {"a 10 MB manifest", Reply{200, R"({"version": "0.6.0", "notes": ")" + std::string(10u << 20, 'n') + R"("})"},
         "update check failed: the answer is larger than the 1048576 bytes allowed"},
        {"a 10 MB manifest of unannounced length",
         Reply{200,
               R"({"version": "0.6.0", "notes": ")" + std::string(10u << 20, 'n') + R"("})",
               {},
               Reply::Kind::NoLength},
         "update check failed: the answer is larger than the 1048576 bytes allowed"},
    };
    for (const auto& c : cases) {
        server.route(kPath, c.reply);
        auto r = check(config());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // The same manifest read without the transport's cap is refused by its own.
    auto big = read_manifest(config(), R"({"version": "0.6.0", "notes": ")" + std::string(10u << 20, 'n') + R"("})");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "failed to deserialize update response: the manifest is larger than 1048576 bytes");
    // A manifest at the bound is still read.
    std::string nested = "1";
    // The loop runs 31 times, and the manifest's own object adds one level, which makes exactly
    // the 32 allowed. One more round would be refused.
    for (int i = 1; i < 32; ++i) nested = "[" + nested + "]";
    auto ok = read_manifest(config(), R"({"version": "0.6.0", )" + entry + R"(, "extra": )" + nested + "}");
    ASSERT_TRUE(ok) << ok.error();
    // Version 0.6.0 is above 0.5.7, so the manifest counts as an update despite the unknown
    // "extra" member.
    EXPECT_TRUE(*ok);
}

TEST(UpdateServerHost, RefusesACertificateForAnotherHost) {
    TempDir dir;
    TestCa ca = TestCa::make(dir.path(), "DNS:elsewhere.test");
    FakeUpdateServer server(ca);
    server.route(kPath, Reply{204, ""});
    Config c;
    c.endpoint = server.url(kPath);
    c.current_version = "0.5.7";
    c.check_limits.ca_file = ca.ca_file.string();
    auto r = check(c);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
    // The connection is refused during the TLS handshake, before a request is sent, so the 204
    // waiting on the route is not taken for "no update".
    EXPECT_TRUE(server.requests().empty());
}

struct Recorded {
    std::vector<Progress> events;
    // The sum of the chunk lengths in bytes, not the number of chunks; Started and Finished events
    // are left out.
    std::uint64_t chunks() const {
        std::uint64_t n = 0;
        for (const auto& e : events)
            if (e.event == DownloadEvent::Progress) n += e.chunk_length;
        return n;
    }
};

TEST_F(UpdateServerTest, DownloadsWithProgressAndVerifies) {
    const std::string file(3u << 20, 'p');
    for (auto kind : {Reply::Kind::Normal, Reply::Kind::NoLength}) {
        offer("0.6.0", file, signer.sign(file));
        // Replaces the plain reply set by offer with one that does or does not announce its
        // length.
        server.route("/moriv.AppImage", Reply{200, file, {}, kind});
        auto u = check(config());
        ASSERT_TRUE(u && *u);
        Recorded rec;
        auto bytes = download(config(), **u, [&](const Progress& p) { rec.events.push_back(p); });
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(*bytes, file);
        // At least Started, one Progress and Finished, which also makes front, back and the loop
        // between them meaningful.
        ASSERT_GE(rec.events.size(), 3u);
        EXPECT_EQ(rec.events.front().event, DownloadEvent::Started);
        // The total is known just when the server announces it; otherwise Started carries no
        // length and the page cannot show a percentage.
        EXPECT_EQ(rec.events.front().content_length,
                  kind == Reply::Kind::Normal ? std::optional<std::uint64_t>(file.size()) : std::nullopt);
        EXPECT_EQ(rec.events.back().event, DownloadEvent::Finished);
        // Starts at 1 and stops before the last index, so the first and last events checked above
        // are skipped.
        for (std::size_t i = 1; i + 1 < rec.events.size(); ++i) EXPECT_EQ(rec.events[i].event, DownloadEvent::Progress);
        // The chunks must add up to the whole file, 3 << 20 = 3145728 bytes, with nothing reported
        // twice or left out.
        EXPECT_EQ(rec.chunks(), file.size());
    }
}

TEST_F(UpdateServerTest, RefusesDownloadsThatDoNotVerifyOrDoNotArrive) {
    const std::string file = "#!/bin/sh\necho new\n";
    TestSigner other;
    std::string swapped = TestSigner::unb64(signer.sign(file));
    // Swaps five characters for five inside the decoded signature text, so its layout stays intact
    // and just the signed comment differs. If "file:" were absent, replace would throw.
    swapped.replace(swapped.find("file:"), 5, "evil:");
    const struct {
        const char* name;
        std::string signature;
        Reply file_reply;
        const char* error;
    } cases[] = {
        {"another key", other.sign(file), Reply{200, file}, "signature: made with another key than the configured one"},
        {"a tampered file", signer.sign(file), Reply{200, file + " "},
         "signature: the file does not match its signature"},
        {"a tampered comment", TestSigner::b64(swapped), Reply{200, file},
         "signature: the trusted comment does not match its signature"},
        {"cut half-way", signer.sign(file), Reply{200, file, {}, Reply::Kind::CutHalf}, "download failed: "},
        {"gone", signer.sign(file), Reply{404, "no"}, "download failed: the server answered with status 404"},
    };
    for (const auto& c : cases) {
        offer("0.6.0", file, c.signature);
        server.route("/moriv.AppImage", c.file_reply);
        auto u = check(config());
        // The check still succeeds with a wrong signature, because the signature is verified after
        // the download and not when the manifest is read.
        ASSERT_TRUE(u && *u) << c.name;
        Recorded rec;
        auto bytes = download(config(), **u, [&](const Progress& p) { rec.events.push_back(p); });
        ASSERT_FALSE(bytes) << c.name;
        EXPECT_NE(bytes.error().find(c.error), std::string::npos) << c.name << ": " << bytes.error();
    }
}

TEST_F(UpdateServerTest, AGoodUpdateReplacesACopyOfTheProgramAndRuns) {
    // Both scripts write to a file "ran" beside themselves, so its content tells which program was
    // started and with what arguments.
    const std::string old_program = "#!/bin/sh\necho old > \"$(dirname \"$0\")/ran\"\n";
    const std::string new_program = "#!/bin/sh\necho \"new $*\" > \"$(dirname \"$0\")/ran\"\n";
    const std::filesystem::path program = dir / "app" / "moriv";
    test::write_bytes(program, old_program);
    // The program has to be executable, and the relaunch below works only if the installed
    // replacement is executable too.
    std::filesystem::permissions(program, static_cast<std::filesystem::perms>(0755));
    offer("0.6.0", new_program, signer.sign(new_program));

    auto u = check(config());
    ASSERT_TRUE(u && *u);
    auto bytes = download(config(), **u, [](const Progress&) {});
    ASSERT_TRUE(bytes) << bytes.error();
    auto ok = install(config(), **u, *bytes, program);
    ASSERT_TRUE(ok) << ok.error();
    // Read before the relaunch, so a wrong replacement is told apart from a failed start.
    EXPECT_EQ(test::read_bytes(program), new_program);

    // relaunch replaces the running process when it succeeds, so it is called in a child and the
    // test itself lives on. If it returns, the child leaves through _exit with 127, without
    // running the test program's own exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first item is the program's own name and the rest are its arguments, so the script's
        // $* is "again".
        relaunch(program, {program.string(), "again"});
        ::_exit(127);
    }
    int status = 0;
    // Waits for the script to end, so that "ran" is fully written before it is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Zero means a normal exit with code 0; the child's 127 after a failed relaunch would show as
    // a non-zero status.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::read_bytes(dir / "app" / "ran"), "new again\n");
}

}  // namespace
}  // namespace moriv::updater
