// Start-up of the real executable: the first line, the fatal database failure, the log filter,
// colours and crash reports. Each run fails at the database step, so no display is needed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/logging.hpp"
#include "platform/process.hpp"
#include "support/package_version.hpp"
#include "version.hpp"

namespace fs = std::filesystem;
using moriv::platform::ProcessOptions;
using moriv::platform::run_process;

namespace {

struct Run {
    int status;
    std::string out, err;
    std::string file;  // the log file under the run's own XDG_STATE_HOME
};

// A config folder that cannot hold the database: the "moriv" folder's place is taken by a file.
struct BrokenConfig {
    fs::path root = fs::temp_directory_path() / ("moriv-start-" + std::to_string(::getpid()));
    BrokenConfig() {
        fs::create_directories(root);
        std::ofstream(root / "moriv") << "not a folder";
    }
    ~BrokenConfig() { fs::remove_all(root); }
};

// `env` may name its own XDG_STATE_HOME; otherwise the run gets one of its own.
Run start(std::vector<std::pair<std::string, std::string>> env) {
    BrokenConfig cfg;
    env.emplace_back("XDG_CONFIG_HOME", cfg.root.string());
    env.emplace_back("DISPLAY", "");
    bool own_state = std::none_of(env.begin(), env.end(), [](const auto& v) { return v.first == "XDG_STATE_HOME"; });
    if (own_state) env.emplace_back("XDG_STATE_HOME", (cfg.root / "state").string());
    ProcessOptions launch_args{{MORIV_BINARY}, std::nullopt, env, std::nullopt, std::chrono::seconds(20)};
    auto r = run_process(launch_args);
    EXPECT_TRUE(r.has_value());
    std::ifstream in(cfg.root / "state" / "moriv" / "moriv.log");
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {r->status, r->out, r->err, file};
}

}  // namespace

TEST(Startup, FirstLineThenFatalDatabaseFailure) {
    auto r = start({{"NO_COLOR", "1"}});
    EXPECT_NE(r.status, 0);
    auto first = r.out.substr(0, r.out.find('\n'));
    // The program's one version: the page's, which the back end's number is not allowed to differ from.
    EXPECT_EQ(moriv::kBackendVersion, moriv::test::package_version());
    EXPECT_NE(first.find("app_lib: Moriv starting v" + moriv::test::package_version()), std::string::npos) << r.out;
    EXPECT_NE(first.find("info"), std::string::npos);
    EXPECT_EQ(r.err.rfind("Failed to initialize database: ", 0), 0u) << r.err;
    // The same lines in the log file a learner can attach, started from a menu with no terminal.
    EXPECT_EQ(r.file.substr(0, r.file.find('\n')), first) << r.file;
}

// A state folder that cannot be made leaves the log on standard output, and the start goes on.
TEST(Startup, LogFileThatCannotBeMadeIsNoFailure) {
    fs::path taken = fs::temp_directory_path() / ("moriv-state-" + std::to_string(::getpid()));
    std::ofstream(taken) << "not a folder";
    auto r = start({{"NO_COLOR", "1"}, {"XDG_STATE_HOME", taken.string()}});
    fs::remove(taken);
    EXPECT_NE(r.out.find("app_lib: Moriv starting v"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("Failed to initialize database: ", 0), 0u) << r.err;
}

TEST(Startup, LogFilterAndColours) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        bool info_line;
        bool coloured;
    };
    std::vector<Case> cases = {
        {{{"NO_COLOR", "1"}}, true, false},
        {{{"NO_COLOR", ""}}, true, true},
        {{{"NO_COLOR", "1"}, {"SPDLOG_LEVEL", "not a level"}}, true, false},
        {{{"NO_COLOR", "1"}, {"SPDLOG_LEVEL", "warn"}}, false, false},
        {{{"NO_COLOR", "1"}, {"SPDLOG_LEVEL", "debug,app_lib=error"}}, false, false},
        {{{"NO_COLOR", "1"}, {"SPDLOG_LEVEL", "trace"}}, true, false},
    };
    for (auto& c : cases) {
        auto r = start(c.env);
        std::string label = c.env.back().first + "=" + c.env.back().second;
        EXPECT_EQ(r.out.find(std::string("Moriv starting v") + moriv::kBackendVersion) != std::string::npos,
                  c.info_line)
            << label;
        EXPECT_EQ(r.out.find("\x1b[") != std::string::npos, c.coloured) << label;
        // The file takes what the filter lets through, never in colour.
        EXPECT_EQ(r.file.find("Moriv starting v") != std::string::npos, c.info_line) << label;
        EXPECT_EQ(r.file.find("\x1b["), std::string::npos) << label;
    }
}

TEST(Logging, FilterDirectives) {
    EXPECT_TRUE(moriv::logging::parse_filter("info"));
    EXPECT_TRUE(moriv::logging::parse_filter("WARN, app_lib=debug"));
    for (const char* bad : {"", "loud", "app_lib=", "=info", "info,nope=x"})
        EXPECT_FALSE(moriv::logging::parse_filter(bad)) << bad;
}

TEST(Startup, FatalFailureIsReportedWithFixedReleaseAndEnvironment) {
    int srv = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(srv, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);

    std::string request;
    std::thread server([&] {
        pollfd p{srv, POLLIN, 0};
        if (::poll(&p, 1, 15000) <= 0) return;
        int c = ::accept(srv, nullptr, nullptr);
        char buf[65536];
        for (;;) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 3000) <= 0) break;
            auto n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
            auto head = request.find("\r\n\r\n");
            auto cl = request.find("Content-Length: ");
            if (head != std::string::npos && cl != std::string::npos &&
                request.size() >= head + 4 + std::stoul(request.substr(cl + 16)))
                break;
        }
        const char* ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)::write(c, ok, std::strlen(ok));
        ::close(c);
    });
    auto r = start({{"NO_COLOR", "1"},
                    {"SENTRY_DSN", "http://publickey@127.0.0.1:" + std::to_string(port) + "/42"},
                    {"SENTRY_RELEASE", "other@9.9.9"},
                    {"SENTRY_ENVIRONMENT", "staging"}});
    server.join();
    ::close(srv);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(request.find("POST /api/42/envelope/"), std::string::npos) << request.substr(0, 200);
    EXPECT_NE(request.find("sentry_key=publickey"), std::string::npos);
    EXPECT_NE(request.find("\"release\":\"moriv@" + moriv::test::package_version() + "\""), std::string::npos);
    EXPECT_NE(request.find("\"environment\":\"production\""), std::string::npos);
    EXPECT_NE(request.find("Failed to initialize database"), std::string::npos);
    EXPECT_EQ(request.find("other@9.9.9"), std::string::npos);
}
