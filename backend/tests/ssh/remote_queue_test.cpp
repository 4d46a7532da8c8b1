// Local work never waits behind remote work: with many remote calls waiting on a server that went
// silent, and connects to a listener that never answers, local files and git answer at once. The
// calls go through queues as the app has them, not inline.
#include <condition_variable>
#include <map>
#include <mutex>

#include "filesystem/commands.hpp"
#include "filesystem/watcher.hpp"
#include "git/commands.hpp"
#include "lib/work_queue.hpp"
#include "ssh/channels.hpp"

namespace moriv::test {
namespace {
// Four times the runtime queue's width, and connects that wait for a handshake that never comes.
constexpr int kRemoteCalls = 24;
constexpr int kConnects = 4;

struct QueuedCalls : Connected {
    TempDir dir{"moriv-local"};
    std::unique_ptr<Relay> relay;
    std::shared_ptr<WorkQueue> commands = std::make_shared<WorkQueue>("test-commands", 1);
    std::shared_ptr<WorkQueue> runtime = std::make_shared<WorkQueue>("test-runtime", 6);
    std::shared_ptr<WorkQueue> remote = std::make_shared<WorkQueue>("test-remote", 16);
    std::unique_ptr<CommandRegistry> queued;
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, Answer> answers;

    void SetUp() override {
        Connected::SetUp();
        states->manage(std::make_shared<WatcherState>());
        Executors ex;
        ex.main = [](Task t) { t(); };
        ex.command = [q = commands](Task t) { q->post(std::move(t)); };
        ex.blocking = [q = runtime](Task t) { q->post(std::move(t)); };
        ex.remote = [q = remote](Task t) { q->post(std::move(t)); };
        queued = std::make_unique<CommandRegistry>(states, AppHandle(sink), ex);
        register_ssh_commands(*queued);
        register_filesystem_commands(*queued);
        register_git_commands(*queued);
        relay = std::make_unique<Relay>(server->port());
        auto pub = server->host_key().public_line();
        trust("[127.0.0.1]:" + std::to_string(relay->port()) + " " + pub.substr(0, pub.rfind(' ')));
        ok("ssh_connect", {{"config", config("r", relay->port(), "key", key.path.string())}});
    }
    void TearDown() override {
        call("ssh_disconnect", {{"connectionId", "r"}});
        commands->shutdown();
        runtime->shutdown();
        remote->shutdown();
        Connected::TearDown();
    }
    void send(const std::string& label, const std::string& name, Json args) {
        ASSERT_TRUE(queued->dispatch(name, std::move(args), [this, label](Answer a) {
            std::lock_guard l(m);
            answers.emplace(label, std::move(a));
            cv.notify_all();
        }));
    }
    std::size_t answered(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& [label, a] : answers)
            if (label.starts_with(prefix)) ++n;
        return n;
    }
    bool wait_answered(const std::string& prefix, std::size_t n, std::chrono::seconds bound) {
        std::unique_lock l(m);
        return cv.wait_for(l, bound, [&] { return answered(prefix) >= n; });
    }
};

TEST_F(QueuedCalls, LocalFilesAndGitAnswerWhileRemoteCallsWaitOnASilentServer) {
    write_file(dir / "local.txt", "here");
    write_file(dir / "remote.txt", "there");
    const std::string remote_file = (dir / "remote.txt").string();
    send("warm", "read_file", {{"path", remote_file}, {"connectionId", "r"}});
    ASSERT_TRUE(wait_answered("warm", 1, std::chrono::seconds(20)));

    // The server's answers stop; each of these calls waits up to its request limit (10 s).
    relay->freeze();
    for (int i = 0; i < kRemoteCalls; ++i)
        send("remote-" + std::to_string(i), "read_file", {{"path", remote_file}, {"connectionId", "r"}});
    ScriptedServer mute(ScriptedServer::hold);
    for (int i = 0; i < kConnects; ++i)
        send("connect-" + std::to_string(i), "ssh_connect",
             {{"config", config("m" + std::to_string(i), mute.port(), "key", key.path.string())}});

    send("local-dir", "read_dir", {{"path", dir.path().string()}, {"connectionId", nullptr}});
    send("local-file", "read_file", {{"path", (dir / "local.txt").string()}, {"connectionId", nullptr}});
    send("local-git", "get_git_info", {{"path", dir.path().string()}, {"connectionId", nullptr}});
    // Well within the remote calls' own limit: had the local ones queued behind them, they would
    // answer only once those had given up.
    ASSERT_TRUE(wait_answered("local-", 3, std::chrono::seconds(8))) << [&] {
        std::lock_guard l(m);
        std::string s;
        for (const auto& [label, a] : answers) s += label + " ";
        return s;
    }();
    {
        std::lock_guard l(m);
        EXPECT_EQ(answered("remote-"), 0u) << "the remote calls still wait";
        EXPECT_EQ(answers.at("local-file").value_or(nullptr), "here");
        EXPECT_EQ(answers.at("local-dir").value_or(Json::array()).size(), 2u);
        EXPECT_EQ(answers.at("local-git").value_or(nullptr), (Json{{"isGit", false}}));
    }

    // The connection ends, and with it every call that waited on it.
    call("ssh_disconnect", {{"connectionId", "r"}});
    EXPECT_TRUE(wait_answered("remote-", kRemoteCalls, std::chrono::seconds(30)));
    EXPECT_TRUE(wait_answered("connect-", kConnects, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace moriv::test
