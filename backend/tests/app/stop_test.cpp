// The stop at quit ends every thread of ours: the command queues and their pool, the SSH
// runtime, the devtools bridge with a client on it, and a terminal with its reader, writer and
// stop timer, even with a command still queued behind a running one.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <filesystem>
#include <future>

#include "app/setup.hpp"
#include "lib/app_handle.hpp"
#include "lib/work_queue.hpp"
#include "preview/devtools/bridge.hpp"
#include "preview/ws_client.hpp"
#include "ssh/runtime.hpp"
#include "support/processes.hpp"
#include "terminal/pty_session.hpp"

namespace moriv {
namespace {

std::size_t threads() { return static_cast<std::size_t>(test::thread_count()); }

struct NoSink : EventSink {
    void emit(std::string_view, Json) override {}
};

TEST(StopAtQuit, LeavesNoThreadOfOursRunning) {
    const std::size_t before = threads();

    // Queues as the shell makes them, one task running and one behind it.
    auto commands = std::make_shared<WorkQueue>("test-commands", 1);
    auto runtime = std::make_shared<WorkQueue>("test-runtime", 6);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> running;
    commands->post([&running, released] {
        running.set_value();
        released.wait();
    });
    std::atomic<bool> second_ran{false};
    commands->post([&] { second_ran = true; });
    std::promise<void> runtime_ran;
    runtime->post([&] { runtime_ran.set_value(); });
    running.get_future().wait();
    runtime_ran.get_future().wait();

    // The SSH runtime runs a handler.
    std::promise<void> ssh_ran;
    boost::asio::post(ssh::runtime(), [&] { ssh_ran.set_value(); });
    ssh_ran.get_future().wait();

    // The bridge with an accepted client.
    auto bridge = preview::DevToolsBridge::start(AppHandle(std::make_shared<NoSink>()));
    ASSERT_TRUE(bridge) << bridge.error();
    previewtest::WsClient client((*bridge)->port());
    ASSERT_EQ(client.handshake("/" + (*bridge)->token(), "127.0.0.1:" + std::to_string((*bridge)->port())),
              "HTTP/1.1 101 Switching Protocols");

    // A terminal, stopped: its end is handed on, the wait for its child left to the pool.
    platform::PtyCommand cmd;
    cmd.program = "/bin/sh";
    cmd.arg("-c");
    cmd.arg("read x");
    auto session = PtySession::start(cmd, {});
    ASSERT_TRUE(session) << session.error().text();
    std::promise<void> ended;
    ASSERT_TRUE(session->start_reader({[](const std::string&) {}, [&] { ended.set_value(); }, nullptr}));
    EXPECT_GT(threads(), before);
    session->stop();
    ended.get_future().wait();

    // What the application does at quit: the windows' queues stop taking work, then the stop.
    commands->close();
    runtime->close();
    std::thread unblock([&] { release.set_value(); });
    stop_background_work();
    unblock.join();
    EXPECT_TRUE(second_ran) << "a command queued behind a running one is dropped though it had time";
    EXPECT_EQ(WorkPool::shared().threads(), 0u);
    // No thread waits for the child: its wait was on the pool, which has stopped.
    EXPECT_TRUE(test::eventually([&] { return threads() <= before; }))
        << threads() << " threads, " << before << " before";
    // A stop of the bridge after the pool's does not wait for handlers that will never run.
    (*bridge)->stop_and_join();
    WorkPool::shared().resume();
}

}  // namespace
}  // namespace moriv
