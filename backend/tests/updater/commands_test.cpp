// The page's update commands through the registry against a loopback HTTPS server: what a failed
// install leaves behind in the updater's state.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "lib/state_registry.hpp"
#include "support/temp_dir.hpp"
#include "updater/commands.hpp"
#include "updater/fake_update_server.hpp"
#include "updater/test_signer.hpp"

namespace moriv {
namespace {

using test::FakeUpdateServer;
using test::Reply;
using test::TempDir;
using test::TestCa;
using test::TestSigner;

struct UpdaterCommands {
    TempDir dir;
    TestCa ca = TestCa::make(dir.path());
    FakeUpdateServer server{ca};
    TestSigner signer;
    std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
    std::shared_ptr<UpdaterState> state;
    std::unique_ptr<CommandRegistry> registry;

    explicit UpdaterCommands(const std::filesystem::path& program) {
        updater::Config c;
        c.endpoint = server.url("/api/workspace/update");
        c.pubkey = signer.pubkey();
        c.current_version = "0.5.7";
        c.arch = "x86_64";
        for (updater::HttpLimits* l : {&c.check_limits, &c.download_limits}) {
            l->ca_file = ca.ca_file.string();
            l->total_timeout = std::chrono::seconds(20);
        }
        state = std::make_shared<UpdaterState>(std::move(c), std::vector<std::string>{"moriv"}, program);
        states->manage(state);
        registry = std::make_unique<CommandRegistry>(states, AppHandle(), inline_executors());
        register_updater_commands(*registry);
    }

    // The answer of a command whose work runs on the updater's thread.
    Answer call(const std::string& name, Json args = Json::object()) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        EXPECT_TRUE(
            registry->dispatch(name, std::move(args), [promise](Answer a) { promise->set_value(std::move(a)); }));
        // A bound on a broken server, not a timing expectation.
        if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return std::unexpected(std::string("no answer from ") + name);
        return answer.get();
    }

    std::size_t packages_held() {
        std::size_t n = 0;
        auto all = state->updates.lock();
        EXPECT_TRUE(all.has_value());
        if (all)
            for (const auto& [rid, pending] : **all) n += pending->downloaded.has_value();
        return n;
    }
};

TEST(UpdaterCommands, AFailedInstallReleasesTheDownloadedPackage) {
    TempDir where;
    // A folder where the program should be: not a single file this user may replace.
    const auto program = where / "moriv.dir";
    std::filesystem::create_directories(program);
    UpdaterCommands u(program);
    const std::string package(2u << 20, 'p');
    Json manifest = {
        {"version", "0.6.0"},
        {"platforms",
         {{"linux-x86_64", {{"url", u.server.url("/moriv.AppImage")}, {"signature", u.signer.sign(package)}}}}}};
    u.server.route("/api/workspace/update", Reply{200, manifest.dump()});
    u.server.route("/moriv.AppImage", Reply{200, package});

    // "Update now" pressed again and again: each time a fresh check, a download and a failed install.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        Answer offer = u.call("plugin:updater|check");
        ASSERT_TRUE(offer.has_value()) << offer.error();
        ASSERT_TRUE(offer->is_object()) << offer->dump();
        const Json rid = {{"rid", (*offer)["rid"]}};
        Answer downloaded = u.call("plugin:updater|download", rid);
        ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
        EXPECT_EQ(u.packages_held(), 1u);
        Answer installed = u.call("plugin:updater|install", rid);
        ASSERT_FALSE(installed.has_value());
        EXPECT_TRUE(installed.error().starts_with("cannot install the update: ")) << installed.error();
        EXPECT_EQ(u.packages_held(), 0u);
    }
    // The same in one call.
    Answer offer = u.call("plugin:updater|check");
    ASSERT_TRUE(offer.has_value() && offer->is_object());
    Answer both = u.call("plugin:updater|download_and_install", {{"rid", (*offer)["rid"]}});
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(u.packages_held(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(program));
}

}  // namespace
}  // namespace moriv
