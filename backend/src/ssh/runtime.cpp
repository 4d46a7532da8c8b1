#include "ssh/runtime.hpp"

#include "platform/thread.hpp"

#include <libssh/libssh.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ssh/log.hpp"

namespace moriv::ssh {

namespace {

struct Runtime {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
    std::vector<std::thread> threads;

    Runtime() {
        ssh_init();
        unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
        for (unsigned i = 0; i < n; ++i) {
            std::thread t([this] {
                // A write to a socket the server reset must not end the program.
                platform::ignore_broken_pipe_in_this_thread();
                // An exception out of one handler must not end the program either.
                for (;;) {
                    try {
                        io.run();
                        return;
                    } catch (const std::exception& e) {
                        log(spdlog::level::err, kClientTarget, "SSH runtime handler failed: {}", e.what());
                    } catch (...) {
                        log(spdlog::level::err, kClientTarget, "SSH runtime handler failed");
                    }
                }
            });
            platform::set_thread_name(t, "moriv-ssh");
            threads.push_back(std::move(t));
        }
        // Registered after the crypto library's and the logger's own exit handlers, so it runs
        // before them: no session's handler may still encrypt or log while those are torn down.
        std::atexit(+[] { stop(); });
    }

    static void stop();
};

Runtime* instance = nullptr;

void Runtime::stop() {
    Runtime* r = instance;
    if (!r) return;
    r->io.stop();
    for (auto& t : r->threads) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else if (t.joinable())
            t.join();
    }
}

}  // namespace

boost::asio::io_context& runtime() {
    // Deliberately never destroyed: sessions may still hold work on it while the process exits.
    static Runtime* r = instance = new Runtime();
    return r->io;
}

}  // namespace moriv::ssh
